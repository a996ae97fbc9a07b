// What DV users look for, through the CLI: timecode, recording date, audio and picture facts in
// `info`, recordings in `scenes` and `split`, and sound, timecode and date put in by `encode`. On
// files ffmpeg wrote, on joined recordings, and on frames missing their packs.
#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>

#include "CliFixture.h"
#include "FileBytes.h"
#include "WavBytes.h"
#include "dvmeta/AudioEncoder.h"
#include "dvsynth/DvSynth.h"

namespace {

using namespace kotest::cli;
using kotest::RunFfmpeg;
using nlohmann::json;

class Metadata : public Cli {
 protected:
  json infoJson(const std::string& clip) { return json::parse(ok({"info", clip, "--json"}).out); }

  std::string ffprobe(const std::string& path, const std::string& entries) {
    const auto r =
        kotest::RunProcess({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", path});
    std::string v = r.out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }

  // A clip from ffmpeg's muxer with this timecode and creation time.
  void ffmpegClip(const std::string& path, bool is625, double seconds, const std::string& tc,
                  const std::string& created) {
    const std::string size = is625 ? "720x576:rate=25" : "720x480:rate=30000/1001";
    const auto made = RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":duration=" + std::to_string(seconds),
                                 "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=" + std::to_string(seconds),
                                 "-ac", "2", "-shortest", "-target", is625 ? "pal-dv" : "ntsc-dv", "-timecode", tc,
                                 "-metadata", "creation_time=" + created, path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
};

struct FfmpegInfoCase {
  const char* name;
  bool is625;
  const char *tc, *created;
  const char *firstTc, *lastTc, *firstRec, *lastRec;
};

TEST_F(Metadata, InfoShowsWhatFfmpegWrote) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const FfmpegInfoCase cases[] = {
      {"625/50 non-drop", true, "10:20:30:12", "2019-05-04T10:11:12Z", "10:20:30:12", "10:20:32:11",
       "2019-05-04T10:11:12", "2019-05-04T10:11:13"},
      {"525/60 drop-frame", false, "01:00:00;00", "2019-05-04T10:11:12Z", "01:00:00;00", "01:00:01;28",
       "2019-05-04T10:11:12", "2019-05-04T10:11:13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = dir.file("ff.dv");
    ffmpegClip(clip, c.is625, 2, c.tc, c.created);
    const json j = infoJson(clip);
    EXPECT_EQ(j["first_frame"]["timecode"], c.firstTc);
    EXPECT_EQ(j["last_frame"]["timecode"], c.lastTc);
    EXPECT_EQ(j["first_frame"]["recorded"], c.firstRec);
    EXPECT_EQ(j["last_frame"]["recorded"], c.lastRec);
    EXPECT_EQ(ffprobe(clip, "format_tags=timecode"), c.tc);
    // ffprobe names the sampling by its pixel format and gives the pixel shape.
    EXPECT_EQ(ffprobe(clip, "stream=pix_fmt"), std::string(j["video"]["sampling"] == "4:2:0" ? "yuv420p" : "yuv411p"));
    EXPECT_EQ(j["video"]["sampling"], c.is625 ? "4:2:0" : "4:1:1");
    EXPECT_EQ(ffprobe(clip, "stream=sample_aspect_ratio").substr(0, 5),
              j["video"]["sample_aspect_ratio"].get<std::string>());
    EXPECT_EQ(j["video"]["interlaced"], true);
    EXPECT_EQ(j["video"]["field_order"], "bottom first");
    // ffmpeg's muxer sets the unlocked flag (ffprobe does not show it).
    EXPECT_EQ(j["audio"]["locked"], false);
    EXPECT_EQ(j["audio"]["quantisation"], 16);
    EXPECT_EQ(j["audio"]["channel_pairs"], 1);
    // The keys that were there before stay.
    for (const char* key : {"file", "system", "frames", "frame_size", "duration_ms", "file_size"})
      EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["audio"]["sample_rate"], 48000);
    const std::string text = ok({"info", clip}).out;
    EXPECT_NE(text.find(std::string("timecode    ") + c.firstTc + " (first frame), " + c.lastTc), std::string::npos)
        << text;
  }
}

// Frames whose subcode, VAUX or AAUX packs are gone: null for each, no crash.
TEST_F(Metadata, FramesWithoutPacksGiveNulls) {
  dvsynth::ClipOptions o;
  o.picture = dvsynth::PictureKind::StillPattern;
  auto clip = dvsynth::MakeClip(o, 5);
  for (size_t i = 0; i < clip.frameCount(); ++i) {
    dvsynth::RemoveSubcodePacks(clip.frame(i), clip.frameSize);
    dvsynth::RemoveVauxPacks(clip.frame(i), clip.frameSize, 0xFF);
  }
  const std::string bare = dir.file("bare.dv");
  ASSERT_TRUE(dvsynth::WriteClip(clip, bare));
  json j = infoJson(bare);
  EXPECT_TRUE(j["first_frame"]["timecode"].is_null());
  EXPECT_TRUE(j["last_frame"]["timecode"].is_null());
  EXPECT_EQ(j["first_frame"]["recorded"], "2001-01-01T00:00:00");  // still in the AAUX packs
  EXPECT_TRUE(j["video"]["sample_aspect_ratio"].is_null());
  EXPECT_EQ(j["audio"]["locked"], false);

  for (size_t i = 0; i < clip.frameCount(); ++i) dvsynth::ZeroAauxPacks(clip.frame(i), clip.frameSize);
  ASSERT_TRUE(dvsynth::WriteClip(clip, bare));
  j = infoJson(bare);
  EXPECT_TRUE(j["first_frame"]["recorded"].is_null());
  EXPECT_TRUE(j["audio"].is_null() || j["audio"]["locked"].is_null()) << j.dump();
  const auto scenes = json::parse(ok({"scenes", bare, "--json"}).out);
  ASSERT_EQ(scenes["scenes"].size(), 1u);
  EXPECT_TRUE(scenes["scenes"][0]["first_timecode"].is_null());
  ok({"info", bare});
  // Without a date a recording is named by its index.
  ok({"split", bare, "-o", dir.file("parts")});
  EXPECT_TRUE(exists(dir.file("parts/recording_001.dv")));
}

// Three recordings with their own dates and timecodes, joined with cat.
TEST_F(Metadata, ScenesAndSplitOfAJoinedClip) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string joined;
  const char* dates[] = {"2019-05-01T10:00:00Z", "2019-05-01T12:30:00Z", "2019-05-03T09:15:42Z"};
  const int frames[] = {5, 12, 8};
  for (int i = 0; i < 3; ++i) {
    const std::string part = dir.file("r" + std::to_string(i) + ".dv");
    ffmpegClip(part, true, frames[i] / 25.0, "0" + std::to_string(i + 1) + ":00:00:00", dates[i]);
    joined += readFile(part);
  }
  const std::string clip = dir.file("joined.dv");
  writeFile(clip, joined);
  ASSERT_EQ(joined.size(), 25u * 144000);

  const json j = json::parse(ok({"scenes", clip, "--json"}).out);
  ASSERT_EQ(j["scenes"].size(), 3u);
  const int firsts[] = {0, 5, 17};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& s = j["scenes"][i];
    EXPECT_EQ(s["first_frame"], firsts[i]);
    EXPECT_EQ(s["frames"], frames[i]);
    EXPECT_EQ(s["start_ms"], firsts[i] * 40.0);
    EXPECT_EQ(s["duration_ms"], frames[i] * 40.0);
    EXPECT_EQ(s["first_timecode"], "0" + std::to_string(i + 1) + ":00:00:00");
    EXPECT_EQ(s["recorded"], std::string(dates[i]).substr(0, 19));
  }
  const std::string text = ok({"scenes", clip}).out;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;

  const std::string parts = dir.file("parts");
  ok({"split", clip, "-o", parts});
  const char* names[] = {"2019.05.01_10-00-00.dv", "2019.05.01_12-30-00.dv", "2019.05.03_09-15-42.dv"};
  std::string again;
  for (const char* name : names) again += readFile(parts + "/" + name);
  ASSERT_EQ(again.size(), joined.size());
  for (size_t f = 0; f < joined.size() / 144000; ++f) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(joined.compare(f * 144000 + 8, 144000 - 8, again, f * 144000 + 8, 144000 - 8) == 0)
        << "a frame changed beyond its header stamp";
  }
  // Again into the same folder: refused before anything is written; -y replaces.
  const auto before = std::filesystem::last_write_time(parts + "/" + names[2]);
  fails({"split", clip, "-o", parts}, names[0]);
  EXPECT_EQ(std::filesystem::last_write_time(parts + "/" + names[2]), before);
  ok({"-y", "split", clip, "-o", parts});
}

// Two recordings starting in the same second get -2 rather than one over the other.
TEST_F(Metadata, SplitNamesThatWouldClash) {
  std::string joined;
  for (int i = 0; i < 2; ++i) {
    dvsynth::ClipOptions o;
    o.picture = dvsynth::PictureKind::StillPattern;
    o.timecode = {i * 5, 0, 0, 0, false};
    o.recorded = {2020, 7, 1, 8, 0, 0};
    const auto c = dvsynth::MakeClip(o, 3);
    joined.append(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
  }
  writeFile(dir.file("two.dv"), joined);
  ok({"split", dir.file("two.dv"), "-o", dir.file("out")});
  EXPECT_EQ(readFile(dir.file("out/2020.07.01_08-00-00.dv")).size(), 3u * 144000);
  EXPECT_EQ(readFile(dir.file("out/2020.07.01_08-00-00-2.dv")).size(), 3u * 144000);
}

struct SoundCase {
  bool is625;
  int rate;
  const char* timecode;
};

// PPM pictures and a WAV in, DV out: `audio` gives back the WAV's samples, ffmpeg decodes the
// same ones and reports the timecode given.
TEST_F(Metadata, EncodeAudioRoundTrip) {
  const SoundCase cases[] = {
      {true, 48000, "10:20:30:12"},
      {true, 32000, "00:00:00:00"},
      {false, 48000, "01:00:00;00"},
      {false, 32000, "23:59:59:29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.is625 ? "625/50 " : "525/60 ") + std::to_string(c.rate));
    const int height = c.is625 ? 576 : 480, frames = 11;
    const std::string ppm = dir.file("p.ppm");
    writeFile(ppm, "P6\n720 " + std::to_string(height) + "\n255\n" + std::string(720 * height * 3, '\x50'));
    size_t total = 0;
    for (int i = 0; i < frames; ++i) total += dvmeta::SamplesInFrame(c.is625, c.rate, i);
    std::vector<int16_t> samples;
    for (size_t i = 0; i < total; ++i) {
      samples.push_back(static_cast<int16_t>((i * 37) % 60000 - 30000));
      samples.push_back(static_cast<int16_t>(30000 - (i * 11) % 60000));
    }
    const auto wav = kotest::WavFileBytes(c.rate, 2, samples);
    writeFile(dir.file("in.wav"), std::string(wav.begin(), wav.end()));
    std::vector<std::string> args = {"-y", "encode"};
    for (int i = 0; i < frames; ++i) args.push_back(ppm);
    args.insert(args.end(), {"-o", dir.file("out.dv"), "--audio", dir.file("in.wav"), "--timecode", c.timecode,
                             "--date", "2021-03-04 05:06:07"});
    if (!c.is625) args.push_back("--ntsc");
    const auto r = ok(args);
    EXPECT_EQ(r.err, "");  // the sound fits the pictures exactly

    ok({"-y", "audio", dir.file("out.dv"), "-o", dir.file("back.wav")});
    const std::string back = readFile(dir.file("back.wav"));
    const std::string pcm(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    ASSERT_EQ(back.size(), 44 + pcm.size());
    EXPECT_TRUE(back.substr(44) == pcm) << "kotessel audio gives other samples";
    const json j = infoJson(dir.file("out.dv"));
    EXPECT_EQ(j["first_frame"]["timecode"], c.timecode);
    EXPECT_EQ(j["first_frame"]["recorded"], "2021-03-04T05:06:07");
    if (kotest::HaveProgram("ffmpeg")) {
      const auto ff = RunFfmpeg({"-i", dir.file("out.dv"), "-f", "s16le", "-"});
      ASSERT_EQ(ff.exitCode, 0) << ff.err;
      EXPECT_TRUE(ff.out == pcm) << "ffmpeg decodes other samples";
      EXPECT_EQ(ffprobe(dir.file("out.dv"), "format_tags=timecode"), c.timecode);
    }
  }
}

TEST_F(Metadata, EncodeRefusesSoundDVCannotCarryAndSaysWhatItPads) {
  const std::string ppm = dir.file("p.ppm"), out = dir.file("out.dv");
  writeFile(ppm, "P6\n720 576\n255\n" + std::string(720 * 576 * 3, '\x50'));
  auto wavOf = [&](uint32_t rate, size_t frames) {
    const auto bytes = kotest::WavFileBytes(rate, 1, std::vector<int16_t>(frames, 1000));
    writeFile(dir.file("s.wav"), std::string(bytes.begin(), bytes.end()));
    return dir.file("s.wav");
  };
  fails({"encode", ppm, "-o", out, "--audio", wavOf(22050, 4000)}, "22050 Hz");
  EXPECT_FALSE(exists(out));
  // 74 bytes whose header claims 4 GB of samples: refused, not allocated.
  kotest::WavHeader bomb;
  bomb.dataBytes = 0xFFFFFFF0u;
  auto bombBytes = kotest::WavHeaderBytes(bomb);
  bombBytes.resize(74, 0);
  writeFile(dir.file("bomb.wav"), std::string(bombBytes.begin(), bombBytes.end()));
  fails({"encode", ppm, "-o", out, "--audio", dir.file("bomb.wav")}, "bomb.wav");
  EXPECT_FALSE(exists(out));
  // A timecode or date that cannot be read is a usage error, as a time is.
  for (const auto& [option, value] :
       std::vector<std::pair<std::string, std::string>>{{"--timecode", "00:00:00:25"},
                                                        {"--timecode", "00:01:00;00"},  // no drop-frame in 625/50
                                                        {"--date", "2019-02-30 00:00:00"}}) {
    SCOPED_TRACE(option + " " + value);
    fails({"encode", ppm, "-o", out, option, value}, option);
    EXPECT_EQ(run({"encode", ppm, "-o", out, option, value}).exitCode, 2);
  }
  EXPECT_FALSE(exists(out));

  // Shorter: padded with silence and said; longer: cut and said. Mono goes into both channels.
  auto r = ok({"encode", ppm, ppm, "-o", out, "--audio", wavOf(48000, 1000)});
  EXPECT_NE(r.err.find("shorter than the pictures, padded with silence"), std::string::npos) << r.err;
  ok({"-y", "audio", out, "-o", dir.file("back.wav")});
  std::string back = readFile(dir.file("back.wav"));
  ASSERT_EQ(back.size(), 44u + 3840 * 4);
  EXPECT_EQ(back.substr(44, 4), std::string("\xE8\x03\xE8\x03", 4));
  EXPECT_EQ(back.substr(44 + 1000 * 4, 4), std::string(4, '\0'));
  r = ok({"-y", "encode", ppm, "-o", out, "--audio", wavOf(48000, 5000)});
  EXPECT_NE(r.err.find("longer than the pictures, the rest left out"), std::string::npos) << r.err;

  // Without --date the frames carry the local time of the encode.
  const time_t before = std::time(nullptr);
  ok({"-y", "encode", ppm, "-o", out});
  const json j = infoJson(out);
  ASSERT_TRUE(j["first_frame"]["recorded"].is_string()) << j.dump();
  const time_t after = std::time(nullptr);
  auto day = [](time_t t) {
    struct tm local;
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%dT", &local);
    return std::string(text);
  };
  const std::string recorded = j["first_frame"]["recorded"].get<std::string>().substr(0, 11);
  EXPECT_TRUE(recorded == day(before) || recorded == day(after)) << recorded;
  EXPECT_EQ(j["first_frame"]["timecode"], "00:00:00:00");
}

}  // namespace
