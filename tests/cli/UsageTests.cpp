// The CLI as people use it beside ffmpeg: its time syntax, its messages, many files at once,
// DV from pipes, and the libraries' lines summed up.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "FfmpegClips.h"

namespace {

using kotest::FfmpegDv;
using kotest::ProcessResult;
using kotest::RunFfmpeg;
using namespace kotest::cli;

class Usage : public Cli {
 protected:
  // kotessel with `args` as given: no --quiet, so its summaries and counts show.
  ProcessResult plain(std::vector<std::string> args) {
    args.insert(args.begin(), kotessel());
    return kotest::RunProcess(args);
  }
  // A shell line, with $K the CLI and $D the test's folder.
  ProcessResult shell(const std::string& line) {
    std::string folder = dir.file("");
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return kotest::RunProcess({"/bin/sh", "-c", "K=\"$0\"; D=\"$1\"; " + line, kotessel(), folder});
  }
  static std::string kotessel() { return std::string(KOTESSEL_BIN_DIR) + "/kotessel"; }
  static size_t lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  static std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A capture as a worn tape gives it: an ffmpeg clip with bytes of frames 10 to 29 changed at
  // random past their header, then a stretch recorded without sound.
  std::string damagedCapture() {
    const std::string good = ffmpegClip(FfmpegDv::Pal, 50, "good.dv");
    const std::string silent = dir.file("silent.dv");
    EXPECT_EQ(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-an", "-t", "0.82", "-target", "pal-dv",
                         silent})
                  .exitCode,
              0);
    std::string bytes = readFile(good);
    std::mt19937 random(7);
    for (size_t f = 10; f < 30; ++f)
      for (int k = 0; k < 300; ++k) bytes[f * 144000 + 480 + random() % (144000 - 480)] = static_cast<char>(random());
    const std::string path = dir.file("damaged.dv");
    writeFile(path, bytes + readFile(silent));
    return path;
  }
  // An ffmpeg clip of `frames` frames, made once per test.
  std::string ffmpegClip(FfmpegDv kind, int frames, const std::string& name) {
    const std::string path = dir.file(name);
    const std::string why = kotest::MakeFfmpegDv(kind, frames, path);
    EXPECT_TRUE(why.empty()) << why;
    return path;
  }
};

// A bare number is seconds; decimals, frames and timecodes name the exact sample and frame.
TEST_F(Usage, TimesNameTheExactSampleAndFrame) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  for (FfmpegDv kind : {FfmpegDv::Pal, FfmpegDv::Ntsc}) {
    SCOPED_TRACE(kotest::FfmpegDvName(kind));
    const std::string clip = ffmpegClip(kind, 75, "clip.dv");
    ok({"-y", "audio", clip, "-o", dir.file("all.wav")});
    const std::string all = readFile(dir.file("all.wav")).substr(44);
    struct Case {
      std::vector<std::string> range;
      size_t first, count;  // samples
    };
    const Case cases[] = {
        {{"--start", "1.001s", "--duration", "0.5"}, 48048, 24000},
        {{"--start", "1.001", "--duration", "500ms"}, 48048, 24000},
        {{"--start", "0:01.001", "--duration", "1.5"}, 48048, 72000},
        {{"--start", "0.0000209", "--duration", "0.0000209"}, 1, 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.range[1]);
      std::vector<std::string> args = {"-y", "audio", clip, "-o", dir.file("part.wav")};
      args.insert(args.end(), c.range.begin(), c.range.end());
      ok(args);
      const std::string part = readFile(dir.file("part.wav")).substr(44);
      ASSERT_EQ(part.size(), c.count * 4);
      EXPECT_TRUE(part == all.substr(c.first * 4, c.count * 4));
    }
    // Frames and timecodes count from the clip's first frame, at its own rate.
    const bool pal = kind == FfmpegDv::Pal;
    const size_t frameBytes = pal ? 144000 : 120000;
    const std::string dv = readFile(clip);
    for (const char* start : {"30f", pal ? "00:00:01:05" : "00:00:01:00", pal ? "1.2" : "1.001"}) {
      SCOPED_TRACE(start);
      ok({"-y", "copy", clip, dir.file("part.dv"), "--start", start, "--count", "2"});
      const std::string part = readFile(dir.file("part.dv"));
      ASSERT_EQ(part.size(), 2 * frameBytes);
      EXPECT_EQ(part.compare(80, frameBytes - 80, dv, 30 * frameBytes + 80, frameBytes - 80), 0);
    }
  }
  // At 44.1 and 32 kHz a time falls between samples: the one that holds it is where audio starts.
  for (const char* rate : {"44100", "32000"}) {
    SCOPED_TRACE(rate);
    ok({"-y", "demo", dir.file("r.dv"), "--seconds", "1", "--rate", rate});
    ok({"-y", "audio", dir.file("r.dv"), "-o", dir.file("all.wav")});
    ok({"-y", "audio", dir.file("r.dv"), "-o", dir.file("part.wav"), "--start", "0.1234", "--duration", "7f"});
    const size_t hz = std::stoul(rate), first = hz * 1234 / 10000, count = hz * 7 / 25;
    const std::string all = readFile(dir.file("all.wav")), part = readFile(dir.file("part.wav"));
    ASSERT_EQ(part.size(), 44 + count * 4);
    EXPECT_TRUE(part.substr(44) == all.substr(44 + first * 4, count * 4));
  }
  const std::string clip = dir.file("clip.dv");  // 525/60 now
  fails({"copy", clip, dir.file("x.dv"), "--start", "00:00:00:30"}, "--start 00:00:00:30: not a timecode of 525/60");
  fails({"copy", clip, dir.file("x.dv"), "--start", "2.5x"}, "--start 2.5x: not a time");
}

// Only the command named is declared on the command line: each one --help lists answers to its
// name, and a name that reaches no command would leave it unusable.
TEST_F(Usage, EveryListedCommandAnswersToItsName) {
  const std::string help = ok({"--help"}).out;
  const size_t list = help.find("Subcommands:\n");
  ASSERT_NE(list, std::string::npos) << help;
  std::vector<std::string> names;
  std::istringstream in(help.substr(list + 13));
  for (std::string line; std::getline(in, line) && line.size() > 2 && line[0] == ' ';)
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  ASSERT_GE(names.size(), 10u) << help;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string usage = ok({name, "--help"}).out;
    EXPECT_NE(usage.find("kotessel " + name + " "), std::string::npos) << usage;
  }
}

// An unknown command, counts of one, an empty input and a device: each said as what it is.
TEST_F(Usage, MessagesNameTheCause) {
  fails({"frobnicate"}, "kotessel: frobnicate: no such command; kotessel --help lists them");
  fails({"inof", "x.dv"}, "kotessel: inof: no such command (did you mean info?)");
  fails({"-y", "splt", "x.dv"}, "(did you mean split?)");
  writeFile(dir.file("empty.dv"), "");
  fails({"info", dir.file("empty.dv")}, dir.file("empty.dv") + ": is empty (0 bytes)");
  EXPECT_EQ(ok({"probe", dir.file("empty.dv")}).out, dir.file("empty.dv") + ": not DV (empty, 0 bytes)\n");

  ok({"demo", dir.file("c.dv"), "--seconds", "0.2"});
  ProcessResult r = plain({"frames", dir.file("c.dv"), "-o", dir.file("one"), "--count", "1"});
  EXPECT_EQ(r.err, "1 picture written to " + dir.file("one") + "\n");
  r = plain({"split", dir.file("c.dv"), "-o", dir.file("parts")});
  EXPECT_EQ(r.err, "1 recording written to " + dir.file("parts") + "\n");
  r = plain({"demo", dir.file("d.dv"), "--seconds", "0.04"});
  EXPECT_NE(r.err.find(": 1 frame of 625/50"), std::string::npos) << r.err;
}

// Many files: a block each, a JSON array, patterns the shell left alone, a list on standard input.
TEST_F(Usage, InfoScenesAndProbeTakeManyFiles) {
  ok({"demo", dir.file("a.dv"), "--seconds", "0.2"});
  ok({"demo", dir.file("b.dv"), "--seconds", "0.4", "--ntsc"});
  const std::string a = dir.file("a.dv"), b = dir.file("b.dv");
  std::string out = ok({"info", a, b}).out;
  EXPECT_EQ(lines(out), 2 * lines(ok({"info", a}).out) + 1) << out;
  EXPECT_NE(out.find("\n\n" + b + "\n  system      525/60"), std::string::npos) << out;

  const std::string json = ok({"info", "--json", a, b}).out;
  EXPECT_EQ(json.front(), '[');
  EXPECT_NE(json.find("\"file\": \"" + a + "\""), std::string::npos);
  EXPECT_NE(json.find("\"file\": \"" + b + "\""), std::string::npos);
  EXPECT_EQ(ok({"info", "--json", a}).out.front(), '{');  // one file: one object, as before

  EXPECT_EQ(ok({"info", dir.file("*.dv")}).out, out);  // a pattern, not expanded by a shell
  EXPECT_EQ(ok({"scenes", "--json", dir.file("?.dv")}).out.front(), '[');
  ProcessResult r = shell("printf '%s\\n' \"$D/a.dv\" \"$D/b.dv\" | \"$K\" -q info --files-from -");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, out);
  writeFile(dir.file("list"), a + "\n" + b + "\n");
  EXPECT_EQ(ok({"probe", "--files-from", dir.file("list")}).out, a + ": DV\n" + b + ": DV\n");

  // A file that fails is named; the others are still reported, and the exit says one failed.
  r = run({"info", a, dir.file("missing.dv"), b});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "kotessel: " + dir.file("missing.dv") + ": No such file or directory\n");
  fails({"info", "-", "--files-from", "-"}, "standard input cannot be both");
}

// DV from a pipe: spooled, then the same bytes out as from the file, and nothing left behind.
TEST_F(Usage, PipedDvGivesWhatTheFileGives) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string clip = ffmpegClip(FfmpegDv::Ntsc, 40, "clip.dv");
  const std::string wav = ok({"audio", clip, "-o", "-"}).out;
  ASSERT_GT(wav.size(), 44u);
  ProcessResult r = shell("cat \"$D/clip.dv\" | \"$K\" -q audio - -o -");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == wav) << r.out.size() << " bytes, " << wav.size() << " from the file";
  r = shell("\"$K\" -q audio - -o - < \"$D/clip.dv\"");  // a file on standard input: no copy
  EXPECT_TRUE(r.out == wav);

  // Two recordings (the timecode starts again), piped as a capture tool would into split.
  writeFile(dir.file("tape.dv"), readFile(clip) + readFile(clip));
  ok({"split", dir.file("tape.dv"), "-o", dir.file("from-file")});
  std::filesystem::create_directory(dir.file("from-pipe"));
  r = shell("cat \"$D/tape.dv\" | \"$K\" -q split - -o \"$D/from-pipe\"");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> parts = namesIn(dir.file("from-file"));
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_EQ(namesIn(dir.file("from-pipe")), parts);  // the spool left nothing in the folder
  for (const auto& name : parts)
    EXPECT_TRUE(readFile(dir.file("from-pipe/" + name)) == readFile(dir.file("from-file/" + name))) << name;

  // A FIFO named as the input is read the same way.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  r = shell("cat \"$D/clip.dv\" > \"$D/fifo\" & \"$K\" -q info --json \"$D/fifo\"");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(jsonValue(r.out, "frames"), "40");
  fails({"info", "-"}, "standard input: is empty");
}

// The libraries' own lines: summed up by default, as they come with --verbose, none with -q.
TEST_F(Usage, LibraryLinesAreSummedUp) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string capture = damagedCapture();
  for (const char* command : {"frames", "audio"}) {
    SCOPED_TRACE(command);
    const std::string out = dir.file(std::string("out-") + command + (command[0] == 'a' ? ".wav" : ""));
    const ProcessResult summed = plain({"-y", command, capture, "-o", out});
    EXPECT_EQ(summed.exitCode, 0) << summed.err;
    EXPECT_LE(lines(summed.err), 4u) << summed.err;
    if (command[0] == 'f') {
      EXPECT_NE(summed.err.find("libavcodec: '[dvvideo] "), std::string::npos) << summed.err;
      EXPECT_NE(summed.err.find("pictures written to"), std::string::npos) << summed.err;
    }
    if (command[0] == 'a') {
      EXPECT_NE(summed.err.find("libdv: '# no audio' 21 times"), std::string::npos) << summed.err;
    }
    EXPECT_EQ(summed.err.find("[dvvideo @ 0x"), std::string::npos) << summed.err;

    const ProcessResult verbose = plain({"-y", "--verbose", command, capture, "-o", out});
    EXPECT_GT(lines(verbose.err), 10u);
    if (command[0] == 'a') {
      EXPECT_NE(verbose.err.find("# no audio\n"), std::string::npos);
    }
    if (command[0] == 'f') {
      EXPECT_NE(verbose.err.find("libavcodec: [dvvideo @ 0x"), std::string::npos);
    }
    EXPECT_EQ(verbose.err.find(" times\n"), std::string::npos);

    const ProcessResult quiet = plain({"-y", "-q", command, capture, "-o", out});
    EXPECT_EQ(quiet.err, "");
  }
}

// A full disk: DV outputs name the OS reason, and frames leaves the pictures up to the last named.
TEST_F(Usage, AFullDiskIsSaidAndFramesLeavesAPrefix) {
  const std::string full = dir.file("full");
  std::filesystem::create_directory(full);
  if (::geteuid() != 0 || ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "a small tmpfs needs root (mount -t tmpfs)";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  ok({"demo", dir.file("c.dv"), "--seconds", "2"});
  fails({"copy", dir.file("c.dv"), full + "/copy.dv"}, full + "/copy.dv: No space left on device");
  fails({"split", dir.file("c.dv"), "-o", full + "/parts"}, ": No space left on device");
  fails({"demo", full + "/demo.dv"}, full + "/demo.dv: No space left on device");
  EXPECT_TRUE(namesIn(full).size() == 1 && namesIn(full)[0] == "parts") << "temporaries left behind";

  const ProcessResult r = run({"frames", dir.file("c.dv"), "-o", full + "/p", "--format", "ppm"});
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> pictures = namesIn(full + "/p");
  // Workers write side by side, so even frame 0 may find the room taken: the prefix may be empty.
  ASSERT_LT(pictures.size(), 50u);
  for (size_t i = 0; i < pictures.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06zu.ppm", i);
    EXPECT_EQ(pictures[i], name);  // frames 0 to N, none missing
  }
  if (!pictures.empty()) {
    const std::string count = std::to_string(pictures.size()) + (pictures.size() == 1 ? " picture" : " pictures");
    EXPECT_NE(r.err.find(count + " written to " + full + "/p before the failure, the last " + pictures.back()),
              std::string::npos)
        << r.err;
  }
  // The failure named is the first in frame order: the frame after the last picture.
  char next[64];
  std::snprintf(next, sizeof next, "/p/frame_%06zu.ppm: No space left on device", pictures.size());
  EXPECT_NE(r.err.find(full + next), std::string::npos) << r.err;
}

}  // namespace
