#include "Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "AudioFormatScan.h"
#include "CheckCommand.h"
#include "EncodeWorkers.h"
#include "InputList.h"
#include "InputSpool.h"
#include "JsonOutput.h"
#include "MetaReport.h"
#include "OutputFile.h"
#include "Picture.h"
#include "PictureWorkers.h"
#include "ProgressBar.h"
#include "RecordingName.h"
#include "ServerClient.h"
#include "StoredFrames.h"
#include "TimeSyntax.h"
#include "WavWriter.h"
#include "Wording.h"
#include "WriteFailure.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/AudioRuns.h"
#include "dvmeta/FrameDresser.h"
#include "dvmeta/FrameInfo.h"
#include "dvmeta/SceneFinder.h"
#include "dvsynth/DvSynth.h"
#include "kofw/KoFramework.h"

namespace kotessel::cli {

namespace {

using kocom::BStr;
using kocom::ComPtr;

// The input must still hold every whole frame it had when opened.
void checkStillWhole(const OpenedFile& f, const std::string& path) {
  if (fileSizeNow(f.tessel.get()) < static_cast<unsigned long long>(f.frames) * static_cast<unsigned>(f.frameSize))
    throw cutShort(f, path, f.frames);
}

// A frame handed out as stored must be whole: a short one means the file shrank under the reader.
void checkWholeFrame(const OpenedFile& f, const std::string& path, IUnknown* frame, long long index) {
  auto sample = frame ? ComPtr<IUnknown>(frame).try_query<IKoMediaSample>() : ComPtr<IKoMediaSample>();
  LONG size = 0;
  if (sample) sample->GetSize(&size);
  if (size < f.frameSize) throw cutShort(f, path, index);
}

// An option's time against the clip; a time the clip cannot have is a usage error.
ExactTime resolved(const TimeSpec& t, const char* option, bool is625) {
  std::string why;
  const auto r = resolveTime(t, is625, why);
  if (!r) throw UsageError(std::string(option) + " " + t.text + ": " + why);
  return *r;
}

// Seeks the video to the frame that holds `frame`'s start, a microsecond in: the server finds a
// time's frame in floating point, and a frame's exact start could land in the frame before.
void seekVideo(OpenedFile& f, const std::string& path, long long frame) {
  ServerClient::check(f.tessel->Seek(frameStartMs(frame, f.frameSize == kotessel::dvformat::kFrameSize625) + 0.001),
                      path);
}

// The frame --start names, the video set there when the file has it.
long long seekToFrame(OpenedFile& f, const std::string& path, const TimeSpec& start) {
  const bool is625 = f.frameSize == kotessel::dvformat::kFrameSize625;
  const long long frame = frameAt(resolved(start, "--start", is625), is625);
  if (frame < f.frames) seekVideo(f, path, frame);
  return frame;
}

// Sets the audio at `sample` exactly: the server places it to the millisecond from the frame
// sought, so the samples short of it are read and dropped here.
void seekToSample(OpenedFile& f, const std::string& path, long long sample, LONG rate, size_t frameBytes) {
  const bool is625 = f.frameSize == kotessel::dvformat::kFrameSize625;
  long long frame = frameAt(ExactTime{sample, rate}, is625);
  long long at = 0;
  for (;;) {
    seekVideo(f, path, frame);
    double atMs = 0;
    f.tessel->get_audioCurrentTime(&atMs);
    at = std::llround(atMs * rate / 1000.0);
    if (at <= sample || frame == 0) break;
    --frame;  // a frame holds more than a thousand samples: the one before starts earlier
  }
  while (at < sample) {
    ComPtr<IUnknown> unk;
    ServerClient::check(f.tessel->ReadAudioSamples(static_cast<LONG>(std::min(sample - at, 1LL << 20)), unk.put()),
                        path);
    auto dropped = unk.try_query<IKoMediaSample>();
    LONG size = 0;
    if (dropped) dropped->GetSize(&size);
    if (size <= KOFW_AUDIO_HEADER_SIZE) break;
    at += (size - KOFW_AUDIO_HEADER_SIZE) / static_cast<LONG>(frameBytes);
  }
}

// Why a range of frames is empty, for the message of a command that would write nothing.
std::string rangeWhy(const std::optional<long long>& count, long long first, long long frames) {
  if (count && *count == 0) return "--count 0";
  return "--start at frame " + std::to_string(first) + " of " + std::to_string(frames);
}

// What the packs of frame `index` say, nothing when the frame cannot be read (info still shows
// what the server knows); the file must be set to hand out frames as stored.
dvmeta::FrameInfo frameInfoAt(OpenedFile& f, const std::string& path, long long index) {
  std::vector<uint8_t> bytes;
  dvmeta::FrameInfo unread;
  unread.is625 = f.frameSize == kotessel::dvformat::kFrameSize625;
  try {
    ServerClient::check(f.tessel->Seek(index * 1000.0 / f.frameRate), path);
    if (!ServerClient::readStored(f.tessel.get(), path, bytes)) return unread;
  } catch (const ServerError&) {
    return unread;
  }
  return dvmeta::ParseFrame(bytes.data(), bytes.size());
}

// --split-on and --tolerance as the scene finder's rules, for a clip of that system.
dvmeta::SceneRules sceneRules(const SceneOptions& o, bool is625) {
  dvmeta::SceneRules rules;
  if (!o.splitOn.empty()) {
    rules.markers = 0;
    for (const auto& name : o.splitOn) rules.markers |= dvmeta::SceneMarkerOf(name);
  }
  if (o.tolerance) rules.timecodeToleranceSeconds = toMs(resolved(*o.tolerance, "--tolerance", is625)) / 1000.0;
  return rules;
}

// Every frame from the start, through the scene finder (and the audio formats' when asked).
std::vector<dvmeta::Scene> findScenes(OpenedFile& f, const std::string& path, bool quiet, const char* task,
                                      const dvmeta::SceneRules& rules = dvmeta::SceneRules{},
                                      dvmeta::AudioRunFinder* formats = nullptr) {
  ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), path);
  ServerClient::check(f.tessel->Seek(0.0), path);
  dvmeta::SceneFinder finder(f.frameSize == kotessel::dvformat::kFrameSize625, rules);
  std::vector<uint8_t> bytes;
  ProgressBar progress(task, f.frames, quiet);
  for (long long n = 0; n < f.frames; ++n) {
    if (!ServerClient::readStored(f.tessel.get(), path, bytes) || bytes.size() < static_cast<size_t>(f.frameSize))
      throw cutShort(f, path, n);
    const dvmeta::FrameInfo info = dvmeta::ParseFrame(bytes.data(), bytes.size());
    finder.Add(info);
    if (formats) formats->Add(info);
    progress.update(n + 1);
  }
  progress.finish();
  return finder.scenes();
}

// A folder of outputs: each of `files` (inside `dir`) is checked as an output before the folder
// is created or anything written, so a refusal writes nothing.
void prepareFolder(const std::string& dir, const std::vector<std::string>& files, const std::string& input,
                   bool overwrite) {
  // "-" names standard output everywhere else; a folder cannot be streamed.
  if (dir == "-")
    throw std::runtime_error("-: these files need a folder, not standard output (./- names a folder called -)");
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) throw std::runtime_error(dir + ": is not a folder");
  for (const auto& name : files) OutputFile(name, {input}, overwrite, false);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir))
    throw std::runtime_error(dir + ": cannot create the folder" + (ec ? " (" + ec.message() + ")" : ""));
}

// Runs `each` on every file of `files`: a failure is named on standard error and the others are
// still done; 1 when any failed. `each` returns its JSON text, or empty when it printed text;
// the JSON is one object, or an array of them for many files.
template <typename Each>
int forEachFile(const InputList& files, Each each) {
  int rc = 0;
  std::vector<std::string> json;
  for (const auto& file : files.files()) {
    try {
      std::string text = each(file);
      if (!text.empty()) json.push_back(std::move(text));
    } catch (const UsageError&) {
      throw;
    } catch (const std::exception& e) {
      std::fflush(stdout);  // the blocks before it first
      std::fprintf(stderr, "kotessel: %s\n", e.what());
      rc = 1;
    }
  }
  if (files.many() && !json.empty()) {
    std::string all = "[\n";
    for (size_t i = 0; i < json.size(); ++i) all += json[i] + (i + 1 < json.size() ? ",\n" : "\n");
    std::printf("%s]\n", all.c_str());
  } else if (json.size() == 1) {
    std::printf("%s\n", json[0].c_str());
  }
  return rc;
}

}  // namespace

int Commands::registerAll(bool unregister, bool reset) {
  if (reset) {
    const std::string aside = ServerClient::moveDamagedStoreAside();
    if (!aside.empty()) std::fprintf(stderr, "kotessel: the damaged registry store is kept as %s\n", aside.c_str());
  }
  const std::vector<std::string> done = ServerClient::registerModules(unregister);
  if (quiet_) return 0;
  if (done.empty()) {
    std::printf("KoFramework.so and KoTessel.so were not registered; nothing to do\n");
    return 0;
  }
  std::string names;
  for (const auto& name : done) names += (names.empty() ? "" : " and ") + name;
  std::printf("%s %s\n", unregister ? "unregistered" : "registered", names.c_str());
  return 0;
}

int Commands::demo(const DemoOptions& o) {
  dvsynth::ClipOptions clip;
  clip.system = o.ntsc ? dvsynth::TvSystem::k525_60 : dvsynth::TvSystem::k625_50;
  clip.displaySelect = o.wide ? 2 : 0;
  clip.audio = dvsynth::AudioKind::Tone;
  clip.sampleRate = o.rate;
  clip.toneHz[0] = clip.toneHz[1] = 440.0;
  clip.picture = dvsynth::PictureKind::MovingPattern;
  const double rate = kotessel::dvformat::TvSystemOf(!o.ntsc).frameRate;
  const long long total = std::max(1LL, std::llround(o.seconds * rate));

  OutputFile file(o.output, {}, overwrite_);
  dvsynth::Synthesizer synth(clip);
  std::vector<uint8_t> frame(static_cast<size_t>(synth.frameSize()));
  file.reserve(static_cast<off_t>(total) * synth.frameSize());
  auto out = ServerClient::createTessel();
  writerCall([&] { return out->CreateVideoFile(fileName(file.writerPath()).get()); }, o.output);
  ProgressBar progress("demo", total, quiet_);
  for (long long n = 0; n < total; ++n) {
    synth.Encode(frame.data());
    auto unk = ServerClient::createSample();
    auto sample = unk.query<IKoMediaSample>();
    stampAsDV(sample.get(), frame.data(), static_cast<LONG>(frame.size()));
    writerCall([&] { return out->WriteVideo(sample.get()); }, o.output);
    file.relay();
    progress.update(n + 1);
  }
  writerCall([&] { return out->CloseFile(); }, o.output);
  file.commit();
  progress.finish();
  if (!quiet_)
    std::fprintf(stderr, "%s: %s of %s, %d Hz tone\n", o.output.c_str(), counted(total, "frame").c_str(),
                 o.ntsc ? "525/60" : "625/50", o.rate);
  return 0;
}

int Commands::probe(const InputList& files) {
  auto tessel = ServerClient::createTessel();
  return forEachFile(files, [&](const std::string& file) {
    std::unique_ptr<InputSpool> spool;
    if (InputSpool::needed(file)) spool = std::make_unique<InputSpool>(file, std::string());
    VARIANT_BOOL isDV = VARIANT_FALSE;
    const HRESULT hr = tessel->ProbeFile(fileName(spool ? spool->serverPath() : file).get(), &isDV);
    if (FAILED(hr)) throw std::runtime_error(file + ": " + whyNotOpened(file, hr));
    struct stat st;
    const bool empty = !spool && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    std::printf("%s: %s\n", file.c_str(), isDV ? "DV" : empty ? "not DV (empty, 0 bytes)" : "not DV");
    return std::string();
  });
}

namespace {

// What info reports about a file, gathered once for both printers.
struct ClipReport {
  double durationMs = 0;
  unsigned long long fileSize = 0;
  std::string fourcc;
  LONG bitRate = 0;
  std::string aspect;
  const char* system = "";
  LONG rate = 0, channels = 0, bits = 0;  // 0 without audio
  dvmeta::FrameInfo first, last;          // the packs of the first and the last frame
  dvmeta::FrameInfo clip;                 // the clip's audio and picture facts
  std::vector<dvmeta::Scene> recordings;  // when their audio formats differ; else empty
};

ClipReport gatherReport(OpenedFile& f, const std::string& file, bool quiet) {
  ClipReport r;
  f.tessel->get_videoDuration(&r.durationMs);
  r.fileSize = f.fileSize;
  ULONG fourcc = 0;
  LONG ax = 0, ay = 0;
  f.video->GetFourCC(&fourcc);
  f.video->GetBitRate(&r.bitRate);
  f.video->GetAspectX(&ax);
  f.video->GetAspectY(&ay);
  const char cc[5] = {char(fourcc), char(fourcc >> 8), char(fourcc >> 16), char(fourcc >> 24), 0};
  r.fourcc = cc;
  r.aspect = (ax == 16 && ay == 9) ? "16:9" : "4:3";
  r.system = f.height == kotessel::dvformat::kHeight625 ? "625/50" : "525/60";
  if (f.audio) {
    f.audio->GetSampleRate(&r.rate);
    f.audio->GetChannels(&r.channels);
    f.audio->GetBitsPerSample(&r.bits);
  }
  // The packs of the first and the last frame, read as stored.
  ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), file);
  r.first = f.frames > 0 ? frameInfoAt(f, file, 0) : dvmeta::FrameInfo{};
  r.last = f.frames > 0 ? frameInfoAt(f, file, f.frames - 1) : dvmeta::FrameInfo{};
  // The clip's audio and picture facts from the first frame, or the last when the first lacks them.
  r.clip = r.first;
  if (!r.clip.audio) r.clip.audio = r.last.audio;
  if (!r.clip.displaySelect) r.clip.displaySelect = r.last.displaySelect;
  // Each recording keeps its own sound: only a look at every frame tells whether they differ.
  r.recordings = findScenes(f, file, quiet, "info");
  const auto differs = [&](const dvmeta::Scene& s) {
    const auto& a = s.format;
    const auto& b = r.recordings.front().format;
    return a.sampleRate != b.sampleRate || a.channels != b.channels || a.bits != b.bits;
  };
  if (std::none_of(r.recordings.begin(), r.recordings.end(), differs)) r.recordings.clear();
  return r;
}

// The audio format of each recording, for a file whose recordings differ in it.
Json recordingAudioJson(const ClipReport& r) {
  if (r.recordings.empty()) return nullptr;
  Json list = Json::array();
  for (size_t i = 0; i < r.recordings.size(); ++i)
    list.push_back(Json{{"index", i + 1},
                        {"first_frame", r.recordings[i].firstFrame},
                        {"frames", r.recordings[i].frames},
                        {"audio", audioFormatJson(r.recordings[i].format)}});
  return list;
}

std::string reportJson(const OpenedFile& f, const ClipReport& r, const std::string& file, const Json& damage) {
  Json video{{"width", f.width},   {"height", f.height}, {"frame_rate", f.frameRate},
             {"aspect", r.aspect}, {"fourcc", r.fourcc}, {"bit_rate", r.bitRate}};
  video.update(videoSourceJson(r.clip));
  Json audio = nullptr;
  if (f.audio) {
    audio = Json{{"sample_rate", r.rate}, {"channels", r.channels}, {"bits", r.bits}};
    audio.update(audioSourceJson(r.clip));
  }
  return jsonText(Json{{"file", nullptr},
                       {"system", r.system},
                       {"frames", f.frames},
                       {"frame_size", f.frameSize},
                       {"duration_ms", std::round(r.durationMs * 1000.0) / 1000.0},
                       {"file_size", r.fileSize},
                       {"trailing_bytes", f.trailingBytes()},
                       {"video", video},
                       {"audio", audio},
                       {"audio_by_recording", recordingAudioJson(r)},
                       {"first_frame", frameJson(r.first)},
                       {"last_frame", frameJson(r.last)},
                       {"damage", damage}},
                  file);
}

void printReportText(const OpenedFile& f, const ClipReport& r, const std::string& file) {
  std::printf("%s\n", file.c_str());
  std::printf("  system      %s\n", r.system);
  std::printf("  frames      %lld\n", f.frames);
  std::printf("  frame size  %d bytes\n", f.frameSize);
  std::printf("  duration    %.3f ms\n", r.durationMs);
  std::printf("  file size   %llu bytes\n", r.fileSize);
  if (f.trailingBytes() > 0) std::printf("  trailing    %llu bytes, no whole frame\n", f.trailingBytes());
  std::printf("  video       %dx%d, %.5g fps, %s, %s, %d bit/s\n", f.width, f.height, f.frameRate, r.aspect.c_str(),
              r.fourcc.c_str(), r.bitRate);
  const auto sar = r.clip.sampleAspect();
  std::printf("  picture     %s, sample aspect %s, interlaced, bottom field first\n", r.clip.sampling(),
              sar ? sar->c_str() : "unknown");
  if (f.audio)
    std::printf("  audio       %d Hz, %s, %d bits\n", r.rate, counted(r.channels, "channel").c_str(), r.bits);
  else
    std::printf("  audio       none\n");
  if (r.clip.audio)
    std::printf("  audio pack  %s, %s, %d channel pair%s\n", r.clip.audio->locked ? "locked" : "unlocked",
                r.clip.audio->bits ? (std::to_string(*r.clip.audio->bits) + " bits").c_str() : "unknown quantisation",
                r.clip.audio->channelPairs, r.clip.audio->channelPairs == 1 ? "" : "s");
  std::printf("  timecode    %s (first frame), %s (last frame)\n", timecodeText(r.first).c_str(),
              timecodeText(r.last).c_str());
  std::printf("  recorded    %s (first frame), %s (last frame)\n", recordedText(r.first.recorded).c_str(),
              recordedText(r.last.recorded).c_str());
  if (!r.recordings.empty()) {
    std::printf("  audio by recording\n");
    for (size_t i = 0; i < r.recordings.size(); ++i)
      std::printf("    %3zu  frame %-7lld %s\n", i + 1, static_cast<long long>(r.recordings[i].firstFrame),
                  audioFormatText(r.recordings[i].format).c_str());
  }
}

}  // namespace

int Commands::info(const InputList& files, bool json) {
  bool first = true;
  return forEachFile(files, [&](const std::string& file) {
    OpenedFile f = openForReading(file);
    const ClipReport report = gatherReport(f, file, quiet_);
    // Like the packs of the first and last frame, the damage is shown as far as the frames can be
    // read.
    std::optional<DamageSummary> damage;
    std::string unread;
    try {
      damage = ScanDamage(f, file, 0, quiet_);
    } catch (const std::exception& e) {
      unread = e.what();
    }
    if (json) return reportJson(f, report, file, damage ? DamageSummaryJson(*damage) : Json(nullptr));
    if (!first) std::printf("\n");  // a blank line between blocks
    first = false;
    printReportText(f, report, file);
    std::printf("  damage      %s\n", damage ? damageLine(*damage).c_str() : ("not known: " + unread).c_str());
    return std::string();
  });
}

int Commands::scenes(const InputList& files, const ScenesOptions& o) {
  bool first = true;
  return forEachFile(files, [&](const std::string& file) {
    OpenedFile f = openForReading(file);
    // The damage scan finds the recordings by the same rules as findScenes, and counts their
    // damaged frames.
    const auto found =
        ScanDamage(f, file, 0, quiet_, nullptr, sceneRules(o.scene, f.frameSize == kotessel::dvformat::kFrameSize625))
            .recordings;
    if (o.json) {
      Json list = Json::array();
      for (size_t i = 0; i < found.size(); ++i) {
        Json scene = sceneJson(found[i].scene, static_cast<int>(i + 1), f.frameRate);
        scene["damaged_frames"] = found[i].damagedFrames;
        list.push_back(scene);
      }
      return jsonText(Json{{"file", nullptr}, {"frames", f.frames}, {"scenes", list}}, file);
    }
    // For many files, each block starts with the file's name.
    if (files.many()) std::printf("%s%s\n", first ? "" : "\n", file.c_str());
    first = false;
    for (size_t i = 0; i < found.size(); ++i)
      std::printf("%s  damaged %lld\n", sceneLine(found[i].scene, static_cast<int>(i + 1), f.frameRate).c_str(),
                  static_cast<long long>(found[i].damagedFrames));
    return std::string();
  });
}

int Commands::split(const SplitOptions& o) {
  try {
    CheckNameTemplate(o.name.empty() ? "{date}" : o.name);
  } catch (const std::invalid_argument& e) {
    throw UsageError("--name " + o.name + ": " + e.what());
  }
  OpenedFile f = openForReading(o.input, spoolFolderFor(o.outputDir, true));
  dvmeta::AudioRunFinder formats;
  const auto found = findScenes(f, o.input, quiet_, "split",
                                sceneRules(o.scene, f.frameSize == kotessel::dvformat::kFrameSize625), &formats);
  if (found.empty()) throw std::runtime_error(o.input + ": no frames to split");

  // Every name is made and checked before the first file is written.
  std::string base = std::filesystem::path(o.input).filename().string();
  if (base.size() > 3 && base.compare(base.size() - 3, 3, ".dv") == 0) base.resize(base.size() - 3);
  std::vector<RecordingNameFields> fields;
  for (size_t i = 0; i < found.size(); ++i) {
    RecordingNameFields n;
    if (found[i].firstRecorded) n.date = dvmeta::FormatFileStem(*found[i].firstRecorded);
    if (found[i].firstTimecode) {
      n.timecode = dvmeta::FormatTimecode(*found[i].firstTimecode);
      std::replace_if(
          n.timecode.begin(), n.timecode.end(), [](char c) { return c == ':' || c == ';'; }, '-');
    }
    n.index = static_cast<int>(i + 1);
    n.base = base;
    fields.push_back(n);
  }
  std::vector<std::string> names = RecordingFileNames(o.name, fields);
  for (auto& name : names) name = o.outputDir + "/" + name;
  prepareFolder(o.outputDir, names, o.input, overwrite_);

  ProgressBar progress("split", f.frames, quiet_);
  long long done = 0;
  size_t written = 0;
  try {
    for (size_t i = 0; i < found.size(); ++i) {
      OutputFile file(names[i], {o.input}, overwrite_, false);
      auto out = ServerClient::createTessel();
      writerCall([&] { return out->CreateVideoFile(fileName(file.writerPath()).get()); }, names[i]);
      ServerClient::check(f.tessel->Seek(found[i].firstFrame * 1000.0 / f.frameRate), o.input);
      for (long long n = 0; n < found[i].frames; ++n) {
        ComPtr<IUnknown> frame;
        ServerClient::check(f.tessel->ReadVideo(frame.put()), o.input);
        if (!frame)
          throw std::runtime_error(o.input + ": frame " + std::to_string(found[i].firstFrame + n) +
                                   " could not be read");
        checkWholeFrame(f, o.input, frame.get(), found[i].firstFrame + n);
        writerCall([&] { return out->WriteVideo(frame.get()); }, names[i]);
        progress.update(++done);
      }
      writerCall([&] { return out->CloseFile(); }, names[i]);
      file.commit();
      ++written;
    }
  } catch (...) {
    if (written > 0)
      std::fprintf(stderr, "kotessel: %zu of %s %s written to %s before the failure\n", written,
                   counted(static_cast<long long>(found.size()), "recording").c_str(), written == 1 ? "was" : "were",
                   o.outputDir.c_str());
    throw;
  }
  progress.finish();
  if (!quiet_)
    std::fprintf(stderr, "%s written to %s\n", counted(static_cast<long long>(written), "recording").c_str(),
                 o.outputDir.c_str());
  noteTrailing(f, o.input);
  // What `audio` of the whole file converts to the stream's rate stays as recorded in the parts.
  LONG streamRate = 0;
  if (f.audio) f.audio->GetSampleRate(&streamRate);
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string rates = dvmeta::OtherRates(formats.runs(), found[i].firstFrame, found[i].frames, streamRate);
    if (!rates.empty())
      std::fprintf(stderr, "kotessel: %s keeps its own %s audio (the whole file's audio is %d Hz)\n", names[i].c_str(),
                   rates.c_str(), static_cast<int>(streamRate));
  }
  return 0;
}

int Commands::audio(const AudioOptions& o) {
  if (o.block <= 0) throw std::runtime_error("--block must be a positive number of samples");
  OutputFile file(o.output, {o.input}, overwrite_);
  OpenedFile f = openForReading(o.input, spoolFolderFor(o.output, false));
  if (!f.audio) throw std::runtime_error(o.input + ": the file has no audio");
  LONG rate = 0, channels = 0;
  f.audio->GetSampleRate(&rate);
  f.audio->GetChannels(&channels);
  const bool is625 = f.frameSize == kotessel::dvformat::kFrameSize625;
  double fileMs = 0;
  f.tessel->get_audioDuration(&fileMs);
  long long startSample = 0;
  if (o.start) {
    const ExactTime t = resolved(*o.start, "--start", is625);
    if (toMs(t) >= fileMs)
      throw std::runtime_error(o.input + ": nothing to write (--start " + o.start->text +
                               " is at or past the end of the audio, " + formatTime(fileMs) + ")");
    startSample = sampleAt(t, rate);
    seekToSample(f, o.input, startSample, rate, static_cast<size_t>(channels) * 2);
  }
  const double startMs = static_cast<double>(startSample) * 1000.0 / rate;
  // samples per channel, -1 for all
  const long long wanted = o.duration ? sampleAt(resolved(*o.duration, "--duration", is625), rate) : -1;
  const double restMs = fileMs - startMs;
  const double spanMs =
      std::max(0.0, wanted >= 0 ? std::min(static_cast<double>(wanted) * 1000.0 / rate, restMs) : restMs);
  if (!(spanMs > 0) || wanted == 0)
    throw std::runtime_error(o.input + ": nothing to write (the range starting at " + formatTime(startMs) +
                             " holds no audio)");

  // The frames' own audio formats, read beside the audio: the server converts the sound of frames
  // of another rate to the stream's, and the user is told which.
  const long long firstFrame = static_cast<long long>(startMs * f.frameRate / 1000.0 + 1e-10);
  const long long endFrame = static_cast<long long>(std::ceil((startMs + spanMs) * f.frameRate / 1000.0 - 1e-9));
  // A piped input is read again through its spool.
  AudioFormatScan formats(f.spool ? f.spool->serverPath() : o.input, f.frameRate, firstFrame,
                          std::min(endFrame, f.frames) - firstFrame);

  // RIFF sizes end at 4 GiB: a longer WAV is RF64 from its first byte. The length is known up to
  // the per-frame sample counts; a second's worth of room keeps a WAV near the limit on the safe side.
  const uint64_t align = static_cast<uint64_t>(channels) * 2;
  const uint64_t expected =
      (wanted >= 0 ? static_cast<uint64_t>(wanted) : static_cast<uint64_t>(std::ceil(spanMs * rate / 1000.0))) * align;
  WavWriter wav(file.open(), file.isStream(), static_cast<uint32_t>(rate), static_cast<uint16_t>(channels),
                WavWriter::layoutFor(expected + static_cast<uint64_t>(rate) * align));
  if (!wav.open()) throw std::runtime_error(o.output + ": " + std::strerror(errno));
  ProgressBar progress("audio", static_cast<int64_t>(spanMs), quiet_ || o.output == "-");
  const size_t frameBytes = static_cast<size_t>(channels) * 2;
  long long written = 0;
  while (wanted < 0 || written < wanted) {
    ComPtr<IUnknown> unk;
    ServerClient::check(f.tessel->ReadAudioSamples(o.block, unk.put()), o.input);
    auto block = unk.try_query<IKoMediaSample>();
    if (!block) break;
    BYTE* data = nullptr;
    LONG size = 0;
    block->GetBuffer(&data);
    block->GetSize(&size);
    if (!data || size <= KOFW_AUDIO_HEADER_SIZE) break;
    size_t bytes = static_cast<size_t>(size - KOFW_AUDIO_HEADER_SIZE);
    if (wanted >= 0) bytes = std::min<size_t>(bytes, static_cast<size_t>(wanted - written) * frameBytes);
    if (!wav.write(data + KOFW_AUDIO_HEADER_SIZE, bytes))
      throw std::runtime_error(o.output + ": " + std::strerror(errno));
    written += static_cast<long long>(bytes / frameBytes);
    progress.update(static_cast<int64_t>(written * 1000 / rate));
    // The server gives silence for frames the file no longer holds.
    checkStillWhole(f, o.input);
  }
  checkStillWhole(f, o.input);
  if (written == 0) throw std::runtime_error(o.input + ": nothing to write (no audio in the range)");
  if (!wav.finish()) throw std::runtime_error(o.output + ": " + std::strerror(errno));
  file.commit();
  progress.finish();
  for (const std::string& line : dvmeta::ConvertedRuns(formats.runs(), rate, firstFrame))
    std::fprintf(stderr, "kotessel: %s: %s\n", o.input.c_str(), line.c_str());
  return 0;
}

int Commands::frames(const FramesOptions& o) {
  if (o.format != "png" && o.format != "ppm") throw std::runtime_error("--format must be png or ppm");
  OpenedFile f = openForReading(o.input, spoolFolderFor(o.outputDir, true));
  // Frames are read as stored and decoded by one frame converter per worker thread.
  ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), o.input);
  const long long first = o.start ? seekToFrame(f, o.input, *o.start) : 0;
  double nowMs = 0;
  f.tessel->get_videoCurrentTime(&nowMs);
  const long long total = o.count ? std::min(*o.count, f.frames - first) : f.frames - first;
  if (total <= 0) throw std::runtime_error(o.input + ": nothing to write (" + rangeWhy(o.count, first, f.frames) + ")");

  auto pictureName = [&](long long index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.%s", index, o.format.c_str());
    return o.outputDir + "/" + name;
  };
  std::vector<std::string> pictures;
  for (long long n = 0; n < total; ++n) pictures.push_back(pictureName(first + n));
  prepareFolder(o.outputDir, pictures, o.input, overwrite_);

  ProgressBar progress("frames", total, quiet_);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  PictureWorkers workers({o.format, o.input, overwrite_, o.strict}, threads);
  try {
    for (long long n = 0; n < total; ++n) {
      const double startMs = nowMs;
      ComPtr<IUnknown> unk;
      ServerClient::check(f.tessel->ReadVideo(unk.put()), o.input);
      auto sample = unk.try_query<IKoMediaSample>();
      if (!sample) break;
      f.tessel->get_videoCurrentTime(&nowMs);
      const long long index = std::llround(nowMs * f.frameRate / 1000.0) - 1;
      if (o.strict) {
        BYTE* data = nullptr;
        LONG size = 0;
        sample->GetBuffer(&data);
        sample->GetSize(&size);
        // The decoder conceals what the deck marked, and decodes bytes that are no DV at all.
        const auto damage = dvmeta::AnalyseFrame(data, size > 0 ? static_cast<size_t>(size) : 0, index);
        const std::string what = o.input + ": frame " + std::to_string(index) + " (" + formatTime(startMs) + ")";
        if (!damage.readable) throw std::runtime_error(what + " cannot be decoded (--strict): it has no DV header");
        if (damage.damaged())
          throw std::runtime_error(what + " is damaged (--strict): " + std::to_string(damage.videoErrorBlocks) +
                                   " video blocks marked by the deck, " +
                                   std::to_string(damage.audioErrorSamplesTotal) + " audio error samples, " +
                                   std::to_string(damage.blockIdErrors) + " blocks not of this frame");
      }
      workers.submit(std::move(sample), pictureName(index), index, startMs);
      progress.update(n + 1);
    }
    workers.finish();
  } catch (...) {
    // The pictures completed stay: each is whole, and none replaced a file without -y. The
    // workers' first failure in frame order is the one to name, not the first one seen.
    std::exception_ptr failure = std::current_exception();
    try {
      workers.finish();
    } catch (...) {
      failure = std::current_exception();
    }
    // Pictures are committed in frame order: what stands is every frame up to the last one named.
    if (workers.written() > 0)
      std::fprintf(stderr, "kotessel: %s written to %s before the failure, the last %s\n",
                   counted(static_cast<long long>(workers.written()), "picture").c_str(), o.outputDir.c_str(),
                   std::filesystem::path(workers.lastWritten()).filename().c_str());
    std::rethrow_exception(failure);
  }
  progress.finish();
  const size_t written = workers.written(), skipped = workers.skipped();
  if (written == 0) throw std::runtime_error(o.input + ": no frame could be decoded; no picture written");
  if (!quiet_ || skipped > 0) {
    std::fprintf(stderr, "%s written to %s", counted(static_cast<long long>(written), "picture").c_str(),
                 o.outputDir.c_str());
    if (skipped > 0) std::fprintf(stderr, ", %s skipped", counted(static_cast<long long>(skipped), "frame").c_str());
    std::fputc('\n', stderr);
  }
  return 0;
}

int Commands::copy(const CopyOptions& o) {
  OutputFile file(o.output, {o.input}, overwrite_);
  OpenedFile in = openForReading(o.input, spoolFolderFor(o.output, false));
  ServerClient::check(in.tessel->put_CompressedVideo(VARIANT_TRUE), o.input);
  const long long first = o.start ? seekToFrame(in, o.input, *o.start) : 0;
  const long long total = o.count ? std::min(*o.count, in.frames - first) : in.frames - first;
  if (total <= 0) throw std::runtime_error(o.input + ": nothing to copy (" + rangeWhy(o.count, first, in.frames) + ")");

  file.reserve(static_cast<off_t>(total) * in.frameSize);
  auto out = ServerClient::createTessel();
  writerCall([&] { return out->CreateVideoFile(fileName(file.writerPath()).get()); }, o.output);
  long long copied = 0;
  ProgressBar progress("copy", total, quiet_);
  for (long long n = 0; n < total; ++n) {
    ComPtr<IUnknown> frame;
    ServerClient::check(in.tessel->ReadVideo(frame.put()), o.input);
    checkWholeFrame(in, o.input, frame.get(), first + n);
    writerCall([&] { return out->WriteVideo(frame.get()); }, o.output);
    file.relay();
    progress.update(++copied);
  }
  writerCall([&] { return out->CloseFile(); }, o.output);
  file.commit();
  progress.finish();
  if (first + copied == in.frames) noteTrailing(in, o.input);
  return 0;
}

namespace {

// The timecode of the first frame encode writes: --timecode, or 00:00:00:00.
dvmeta::Timecode startTimecode(const EncodeOptions& o, bool is625) {
  if (o.timecode.empty()) return {};
  const auto tc = dvmeta::ParseTimecode(o.timecode, is625);
  if (!tc)
    throw UsageError("--timecode " + o.timecode + ": not a timecode of " + (is625 ? "625/50" : "525/60") +
                     " (HH:MM:SS:FF, frames below " + (is625 ? "25" : "30") +
                     (is625 ? "" : "; HH:MM:SS;FF counts drop-frame") + ")");
  return *tc;
}

// The recording date and time encode writes: --date, or the local clock, as a camera records it.
dvmeta::RecordingTime recordingTime(const EncodeOptions& o) {
  if (!o.date.empty()) {
    const auto t = dvmeta::ParseRecordingTime(o.date);
    if (!t) throw UsageError("--date " + o.date + ": not a date and time (YYYY-MM-DD HH:MM:SS, 1970 to 2069)");
    return *t;
  }
  const time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace

int Commands::encode(const EncodeOptions& o) {
  if (o.inputs.empty()) throw std::runtime_error("encode needs at least one input picture");
  if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1)
    throw std::runtime_error("standard input (-) can be named only once");
  const LONG width = kotessel::dvformat::kWidth, height = kotessel::dvformat::TvSystemOf(!o.ntsc).height;
  const bool is625 = !o.ntsc;
  std::vector<std::string> inputs = o.inputs;
  if (!o.audio.empty()) inputs.push_back(o.audio);
  OutputFile file(o.output, inputs, overwrite_);

  // Every frame gets a running timecode and a recording date and time, and the sound when asked.
  const dvmeta::Timecode start = startTimecode(o, is625);
  const dvmeta::RecordingTime recorded = recordingTime(o);
  std::unique_ptr<dvmeta::WavReader> sound;
  if (!o.audio.empty()) sound = std::make_unique<dvmeta::WavReader>(o.audio);
  dvmeta::FrameDresser dresser(is625, start, recorded, sound.get());

  // One frame converter of the framework per worker, set up for the system and shape asked for;
  // the server's writer then stamps and stores each DV frame they make, in input order.
  auto makeConverter = [&] {
    ComPtr<IKoFrameConverter> converter;
    ServerClient::check(CoCreateInstance(CLSID_KoFrameConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IKoFrameConverter,
                                         converter.put_void()),
                        "KoFramework.KoFrameConverter");
    ComPtr<IKoVideoFormat> format;
    ServerClient::check(
        CoCreateInstance(CLSID_KoVideoFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoVideoFormat, format.put_void()),
        "KoFramework.KoVideoFormat");
    format->SetWidth(width);
    format->SetHeight(height);
    format->SetFrameRate(kotessel::dvformat::TvSystemOf(!o.ntsc).frameRate);
    format->SetAspectX(o.wide ? 16 : 4);
    format->SetAspectY(o.wide ? 9 : 3);
    converter->SetVideoFormat(format.get());
    converter->SetWide(o.wide ? VARIANT_TRUE : VARIANT_FALSE);
    converter->StartWriting();
    return converter;
  };
  const LONG bytes = width * height * 3;
  // A picture sample with room for one RGB24 picture; the caller fills it.
  auto newPicture = [&](BYTE** buf) {
    auto sample = ServerClient::createSample().query<IKoMediaSample>();
    sample->Allocate(bytes);
    *buf = nullptr;
    sample->GetBuffer(buf);
    if (!*buf) throw ServerError("KoFramework.KoMediaData: no sample buffer");
    sample->SetSize(bytes);
    sample->SetMediaType(KOFW_MEDIA_PICTURE);
    sample->SetFourCC(KOFW_FOURCC_RGB3);
    sample->SetPictureSize(width, height);
    return sample;
  };
  auto loadFile = [&](const std::string& input) {
    const Picture p = Picture::readFile(input, width, height);
    BYTE* buf = nullptr;
    auto sample = newPicture(&buf);
    std::memcpy(buf, p.rgb.data(), static_cast<size_t>(bytes));
    return sample;
  };

  auto out = ServerClient::createTessel();
  writerCall([&] { return out->CreateVideoFile(fileName(file.writerPath()).get()); }, o.output);
  long long encoded = 0;
  ProgressBar progress("encode", static_cast<int64_t>(o.inputs.size()), quiet_);
  int64_t done = 0;
  auto write = [&](IUnknown* frame) {
    auto sample = ComPtr<IUnknown>(frame).try_query<IKoMediaSample>();
    BYTE* data = nullptr;
    LONG size = 0;
    if (sample) {
      sample->GetBuffer(&data);
      sample->GetSize(&size);
    }
    if (!data || size <= 0) throw std::runtime_error(o.output + ": the converter gave an empty DV frame");
    dresser.Dress(data, static_cast<size_t>(size));
    writerCall([&] { return out->WriteVideo(frame); }, o.output);
    file.relay();
    ++encoded;
  };
  {
    EncodeWorkers workers(std::max(1u, std::thread::hardware_concurrency()), makeConverter);
    for (const auto& input : o.inputs) {
      if (input == "-") {
        for (;;) {
          BYTE* buf = nullptr;
          auto sample = newPicture(&buf);
          const size_t got = std::fread(buf, 1, static_cast<size_t>(bytes), stdin);
          if (got != static_cast<size_t>(bytes)) {
            if (got != 0) throw std::runtime_error("standard input: the last raw RGB24 frame is cut short");
            if (std::ferror(stdin)) throw std::runtime_error(std::string("standard input: ") + std::strerror(errno));
            break;
          }
          workers.submit(
              "standard input", [sample] { return sample; }, write);
        }
      } else {
        workers.submit(
            input, [&loadFile, input] { return loadFile(input); }, write);
      }
      progress.update(++done);
    }
    workers.finish(write);
  }
  writerCall([&] { return out->CloseFile(); }, o.output);
  if (encoded == 0) throw std::runtime_error("standard input: no picture to encode");
  const uint64_t unused = dresser.UnusedSamples();
  file.commit();
  progress.finish();
  if (sound) {
    // The pictures set the length: a sound that ends early is padded, one that runs on is cut.
    const double rate = sound->format().sampleRate;
    if (dresser.paddedSamples() > 0)
      std::fprintf(stderr, "kotessel: %s: %.3f s shorter than the pictures, padded with silence\n", o.audio.c_str(),
                   dresser.paddedSamples() / rate);
    if (unused > 0)
      std::fprintf(stderr, "kotessel: %s: %.3f s longer than the pictures, the rest left out\n", o.audio.c_str(),
                   unused / rate);
  }
  return 0;
}

}  // namespace kotessel::cli
