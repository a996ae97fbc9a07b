#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <libdv/dv.h>

#include "Process.h"
#include "TempDir.h"
#include "dvmeta/SceneFinder.h"
#include "dvsynth/DvSynth.h"

using namespace dvsynth;

namespace {

// Decodes the picture of a frame with libdv into RGB24.
std::vector<uint8_t> DecodePicture(const uint8_t* frame, int height) {
  dv_decoder_t* dec = dv_decoder_new(0, 0, 0);
  dv_set_quality(dec, DV_QUALITY_BEST);  // Debian's build starts at DC-only monochrome
  std::vector<uint8_t> rgb(720 * height * 3);
  EXPECT_GE(dv_parse_header(dec, frame), 0);
  uint8_t* pixels[3] = {rgb.data(), nullptr, nullptr};
  int pitches[3] = {720 * 3, 0, 0};
  dv_decode_full_frame(dec, frame, e_dv_color_rgb, pixels, pitches);
  dv_decoder_free(dec);
  return rgb;
}

}  // namespace

// A caller's picture in either pixel format is the picture the frames carry.
TEST(Synth, CarriesTheSuppliedPicture) {
  for (auto system : {TvSystem::k525_60, TvSystem::k625_50}) {
    const int h = Height(system);
    // Left half dark red, right half light grey.
    std::vector<uint8_t> rgb(720 * h * 3);
    std::vector<uint8_t> yuy2(720 * h * 2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 720; ++x) {
        uint8_t* p = &rgb[(y * 720 + x) * 3];
        const bool left = x < 360;
        p[0] = left ? 160 : 200;
        p[1] = left ? 30 : 200;
        p[2] = left ? 30 : 200;
        uint8_t* q = &yuy2[(y * 720 + x) * 2];
        q[0] = left ? 60 : 190;                   // Y
        q[1] = left ? (x % 2 ? 200 : 110) : 128;  // U on even, V on odd pixels
      }
    for (auto kind : {PictureKind::Rgb24, PictureKind::Yuy2}) {
      SCOPED_TRACE(testing::Message() << "height " << h << (kind == PictureKind::Rgb24 ? " rgb" : " yuy2"));
      ClipOptions options;
      options.system = system;
      options.picture = kind;
      options.pixels = kind == PictureKind::Rgb24 ? rgb.data() : yuy2.data();
      const Clip clip = MakeClip(options, 2);
      const auto out = DecodePicture(clip.frame(1), h);
      const uint8_t* left = &out[((h / 2) * 720 + 100) * 3];
      const uint8_t* right = &out[((h / 2) * 720 + 600) * 3];
      if (kind == PictureKind::Rgb24) {
        EXPECT_NEAR(left[0], 160, 12);
        EXPECT_NEAR(left[1], 30, 12);
        EXPECT_NEAR(right[1], 200, 12);
      } else {
        EXPECT_GT(left[0], left[1] + 40) << "red dominates where V is high";
        EXPECT_NEAR(right[0], right[1], 12);
        EXPECT_GT(right[1], left[1] + 80);
      }
    }
  }
}

TEST(Synth, FramesAreReproducibleAndThePatternMoves) {
  ClipOptions options;
  options.system = TvSystem::k525_60;
  options.audio = AudioKind::Tone;
  const Clip a = MakeClip(options, 3);
  const Clip b = MakeClip(options, 3);
  EXPECT_TRUE(a.bytes == b.bytes) << "same options, same bytes";
  const auto first = DecodePicture(a.frame(0), 480);
  const auto second = DecodePicture(a.frame(1), 480);
  EXPECT_FALSE(first == second);

  kotest::TempDir dir;
  ASSERT_TRUE(WriteClip(a, dir.file("a.dv")));
  const Clip streamed = WriteClipFile(options, 3, dir.file("b.dv"));
  EXPECT_TRUE(streamed.bytes.empty());
  EXPECT_EQ(streamed.samples, a.samples);
  EXPECT_EQ(streamed.pcm, a.pcm);
  const auto cmp = kotest::RunProcess({"cmp", dir.file("a.dv"), dir.file("b.dv")});
  EXPECT_EQ(cmp.exitCode, 0) << cmp.out;
  EXPECT_FALSE(WriteClip(a, dir.file("missing/a.dv")));
}

TEST(Synth, RefusesWhatItCannotEncode) {
  auto make = [](auto edit) {
    ClipOptions options;
    edit(options);
    Synthesizer s(options);
  };
  EXPECT_THROW(make([](ClipOptions& s) { s.sampleRate = 22050; }), std::invalid_argument);
  EXPECT_THROW(make([](ClipOptions& s) { s.displaySelect = 8; }), std::invalid_argument);
  EXPECT_THROW(make([](ClipOptions& s) { s.sampleCounts = {1895}; }), std::invalid_argument);
  EXPECT_THROW(make([](ClipOptions& s) { s.picture = PictureKind::Rgb24; }), std::invalid_argument);
  EXPECT_NO_THROW(make([](ClipOptions& s) {
    s.audio = AudioKind::None;
    s.sampleRate = 0;
  }));
}

// Every frame's timecode follows the one before (across seconds, in both systems), the
// recording time runs with it, and ffmpeg finds the timecode of the first frame.
TEST(Synth, TimecodeRunsWithoutJumps) {
  for (auto system : {TvSystem::k525_60, TvSystem::k625_50}) {
    SCOPED_TRACE(system == TvSystem::k625_50 ? "625/50" : "525/60");
    const bool is625 = system == TvSystem::k625_50;
    ClipOptions o;
    o.system = system;
    o.picture = PictureKind::StillPattern;
    o.audio = AudioKind::None;
    kotest::TempDir dir;
    const Clip clip = MakeClip(o, 70);
    ASSERT_TRUE(WriteClip(clip, dir.file("c.dv")));
    dvmeta::SceneFinder scenes(is625);
    for (size_t i = 0; i < clip.frameCount(); ++i) {
      const auto info = dvmeta::ParseFrame(clip.frame(i), clip.frameSize);
      ASSERT_TRUE(info.timecode && info.recorded) << "frame " << i;
      EXPECT_EQ(dvmeta::TimecodeToFrames(*info.timecode, is625), static_cast<int64_t>(i));
      scenes.Add(info);
    }
    EXPECT_EQ(scenes.scenes().size(), 1u);
    EXPECT_EQ(dvmeta::FormatIso(*scenes.scenes()[0].lastRecorded), "2001-01-01T00:00:02");
    if (kotest::HaveProgram("ffprobe")) {
      const auto probe = kotest::RunProcess({"ffprobe", "-v", "warning", "-show_entries", "format_tags=timecode", "-of",
                                             "default=nw=1:nk=1", dir.file("c.dv")});
      EXPECT_EQ(probe.out, "00:00:00:00\n");
      EXPECT_EQ(probe.err.find("invalid"), std::string::npos) << probe.err;
    }
  }
}
