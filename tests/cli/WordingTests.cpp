// The words of the CLI's messages and the kinds its summaries count, on tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "StderrCapture.h"
#include "Wording.h"

namespace {

using namespace kotessel::cli;

TEST(Wording, CountsAndClosestCommands) {
  EXPECT_EQ(counted(1, "picture"), "1 picture");
  EXPECT_EQ(counted(0, "picture"), "0 pictures");
  EXPECT_EQ(counted(2, "recording"), "2 recordings");
  EXPECT_EQ(counted(3, "index", "indices"), "3 indices");
  const std::vector<std::string> commands = {"register", "unregister", "demo",   "probe",  "info", "audio",
                                             "frames",   "copy",       "encode", "scenes", "split"};
  struct Case {
    const char* typed;
    const char* closest;  // "" for none
  };
  const Case cases[] = {
      {"inof", "info"},        {"splt", "split"},  {"frame", "frames"}, {"audoi", "audio"},  {"Info", "info"},
      {"regster", "register"}, {"frobnicate", ""}, {"x", ""},           {"scene", "scenes"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(closestWord(c.typed, commands), c.closest);
  }
  EXPECT_EQ(editDistance("inof", "info"), 1u);  // a swap of neighbours is one edit
  EXPECT_EQ(editDistance("", "abc"), 3u);
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
}

TEST(StderrCapture, KindsOfTheLibrariesLines) {
  struct Case {
    const char* line;
    const char* kind;  // "" for a line of the CLI's own
  };
  const Case cases[] = {
      {"# no audio", "libdv: '# no audio'"},
      {"# audio block/sample failure for 3 blocks, 12 samples of 1920",
       "libdv: '# audio block/sample failure for N blocks, N samples of N'"},
      {"libdv(dv_parse_audio_header):  Missing AAUX AS PACK!", "libdv: 'Missing AAUX AS PACK!'"},
      {"abf 01:00:01.05 2004-06-01 10:00:01 76 47 03 16 36/36", "libdv: 'abf ...'"},
      {"asf 01:00:01.05 2004-06-01 10:00:01 76 57 03 16 20/36", "libdv: 'asf ...'"},
      {"abfoo", ""},
      {"libavcodec: [dvvideo @ 0x55d0c0a1b2c0] AC EOB marker is absent pos=64",
       "libavcodec: '[dvvideo] AC EOB marker is absent pos=N'"},
      {"libavcodec: [dvvideo @ 0x7f00] Concealing bitstream errors",
       "libavcodec: '[dvvideo] Concealing bitstream errors'"},
      {"kotessel: clip.dv: No such file or directory", ""},
      {"12 pictures written to out", ""},
      {"#no space after the mark", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(StderrCapture::kindOf(c.line), c.kind);
  }
  EXPECT_EQ(StderrCapture::summaryLine("libdv: '# no audio'", 918905), "libdv: '# no audio' 918905 times");
  EXPECT_EQ(StderrCapture::summaryLine("libdv: '# no audio'", 1), "libdv: '# no audio' 1 time");
}

// More lines than the pipe holds block no writer, and every one is counted, the last ones written
// just before finish() too; the CLI's own line passes on in its place. Twice over, one capture
// after another. Standard error is a file here, read back afterwards.
TEST(StderrCapture, EveryLineIsCountedOrPassedOnAcrossManyCaptures) {
  char name[] = "/tmp/kotessel-capture-XXXXXX";
  const int file = ::mkstemp(name);
  ASSERT_GE(file, 0);
  ::unlink(name);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(file, STDERR_FILENO);
  constexpr int kLines = 20000;  // some 220 KB, several times a pipe's capacity
  for (int round = 0; round < 2; ++round) {
    StderrCapture capture(StderrCapture::Mode::Summarise);
    const std::string own = "round " + std::to_string(round) + " of the CLI's own\n";
    for (int i = 0; i < kLines; ++i) {
      if (i == kLines / 2) {
        ASSERT_EQ(::write(STDERR_FILENO, own.data(), own.size()), static_cast<ssize_t>(own.size()));
      }
      ASSERT_EQ(::write(STDERR_FILENO, "# no audio\n", 11), 11);
    }
    capture.finish();
  }
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::pread(file, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(file);
  const std::string summary = StderrCapture::summaryLine("libdv: '# no audio'", kLines) + "\n";
  EXPECT_EQ(text, "round 0 of the CLI's own\n" + summary + "round 1 of the CLI's own\n" + summary);
}

}  // namespace
