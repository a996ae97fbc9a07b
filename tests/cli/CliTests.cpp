// The command-line host run as a person would: every command on clips it makes itself and on
// files written by Debian's ffmpeg, and bad input that must give one clear line and no output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

using kotest::ProcessResult;
using kotest::RunFfmpeg;
using kotest::RunProcess;
using namespace kotest::cli;

struct DemoCase {
  const char* name;
  std::vector<std::string> flags;
  const char* system;
  int frames, frameSize, rate;
  const char* aspect;
};

TEST_F(Cli, DemoClipsReadBackWithTheirFormat) {
  const DemoCase cases[] = {
      {"pal48", {"--seconds", "1"}, "625/50", 25, 144000, 48000, "4:3"},
      {"ntsc32wide", {"--seconds", "1", "--ntsc", "--wide", "--rate", "32000"}, "525/60", 30, 120000, 32000, "16:9"},
      {"pal44", {"--rate", "44100", "--seconds", "0.4"}, "625/50", 10, 144000, 44100, "4:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = dir.file(std::string(c.name) + ".dv");
    std::vector<std::string> args = {"demo", clip};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ok(args);
    const std::string json = ok({"info", clip, "--json"}).out;
    EXPECT_EQ(jsonValue(json, "system"), c.system);
    EXPECT_EQ(jsonValue(json, "frames"), std::to_string(c.frames));
    EXPECT_EQ(jsonValue(json, "frame_size"), std::to_string(c.frameSize));
    EXPECT_EQ(jsonValue(json, "file_size"), std::to_string(c.frames * c.frameSize));
    EXPECT_EQ(jsonValue(json, "sample_rate"), std::to_string(c.rate));
    EXPECT_EQ(jsonValue(json, "channels"), "2");
    EXPECT_EQ(jsonValue(json, "bits"), "16");
    EXPECT_EQ(jsonValue(json, "aspect"), c.aspect);
    EXPECT_EQ(jsonValue(json, "fourcc"), "dvsd");
    EXPECT_EQ(jsonValue(json, "width"), "720");
  }
}

TEST_F(Cli, AudioOfAnFfmpegFileEqualsFfmpegsDecode) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string clip = dir.file("ff.dv");
  ASSERT_EQ(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i",
                       "sine=frequency=500:sample_rate=48000:duration=2", "-ac", "2", "-target", "pal-dv", clip})
                .exitCode,
            0);
  const std::string json = ok({"info", clip, "--json"}).out;
  EXPECT_EQ(jsonValue(json, "frames"), "50");
  EXPECT_EQ(jsonValue(json, "duration_ms"), "2000.0");

  ok({"audio", clip, "-o", dir.file("a.wav"), "--block", "777"});
  const ProcessResult ref = RunFfmpeg({"-i", clip, "-f", "s16le", "-"});
  ASSERT_EQ(ref.exitCode, 0);
  const std::string wav = readFile(dir.file("a.wav"));
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_TRUE(wav.substr(44) == ref.out) << "WAV data differs from ffmpeg's decode";

  // The same samples on standard output, behind a header whose sizes are left open.
  const std::string piped = ok({"audio", clip, "-o", "-"}).out;
  ASSERT_EQ(piped.size(), wav.size());
  EXPECT_EQ(piped.substr(0, 4), "RIFF");
  EXPECT_EQ(piped.substr(4, 4), std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_EQ(piped.substr(8, 32), wav.substr(8, 32));
  EXPECT_EQ(piped.substr(40, 4), std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_TRUE(piped.substr(44) == wav.substr(44));
  if (kotest::HaveProgram("ffmpeg")) {
    writeFile(dir.file("piped.wav"), piped);
    EXPECT_TRUE(RunFfmpeg({"-i", dir.file("piped.wav"), "-f", "s16le", "-"}).out == ref.out);
  }

  // Standard output sent to a file: the sizes are filled in where the header went, also after
  // what the shell wrote first; a file appended to keeps them open.
  const std::string cli = std::string(KOTESSEL_BIN_DIR) + "/kotessel";
  ASSERT_EQ(RunProcess({"/bin/sh", "-c", "{ printf head; exec \"$0\" --quiet audio \"$1\" -o -; } > \"$2\"", cli, clip,
                        dir.file("redirected.wav")})
                .exitCode,
            0);
  EXPECT_TRUE(readFile(dir.file("redirected.wav")) == "head" + wav);
  writeFile(dir.file("appended.wav"), "");
  ASSERT_EQ(RunProcess({"/bin/sh", "-c", "exec \"$0\" --quiet audio \"$1\" -o - >> \"$2\"", cli, clip,
                        dir.file("appended.wav")})
                .exitCode,
            0);
  EXPECT_TRUE(readFile(dir.file("appended.wav")) == piped);
}

TEST_F(Cli, AudioStartAndDurationCutExactly) {
  const std::string clip = dir.file("c.dv");
  ok({"demo", clip, "--seconds", "2"});
  ok({"audio", clip, "-o", dir.file("all.wav")});
  ok({"audio", clip, "-o", dir.file("part.wav"), "--start", "1", "--duration", "500ms", "--block", "1000"});
  const std::string all = readFile(dir.file("all.wav")), part = readFile(dir.file("part.wav"));
  ASSERT_EQ(all.size(), 44u + 96000u * 4);
  ASSERT_EQ(part.size(), 44u + 24000u * 4);
  EXPECT_TRUE(part.substr(44) == all.substr(44 + 48000 * 4, 24000 * 4));
}

TEST_F(Cli, FramesArePicturesThatDecode) {
  const std::string clip = dir.file("c.dv");
  ok({"demo", clip, "--seconds", "0.4"});
  ok({"frames", clip, "-o", dir.file("png"), "--start", "80ms", "--count", "2"});
  ok({"frames", clip, "-o", dir.file("ppm"), "--format", "ppm", "--start", "80ms", "--count", "2"});
  for (const char* name : {"frame_000002", "frame_000003"}) {
    SCOPED_TRACE(name);
    const std::string png = readFile(dir.file("png/" + std::string(name) + ".png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const std::string ppm = readFile(dir.file("ppm/" + std::string(name) + ".ppm"));
    EXPECT_EQ(ppm.substr(0, 15), "P6\n720 576\n255\n");
    EXPECT_EQ(ppm.size(), 15u + 720 * 576 * 3);
    // The PNG holds the very pixels of the PPM, as another program reads it.
    if (kotest::HaveProgram("ffmpeg")) {
      const ProcessResult raw =
          RunFfmpeg({"-i", dir.file("png/" + std::string(name) + ".png"), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
      EXPECT_TRUE(raw.out == ppm.substr(15));
    }
  }
  EXPECT_FALSE(exists(dir.file("png/frame_000004.png")));
}

// The last field of each frame line of ffmpeg's framemd5 output: one hash per picture.
std::vector<std::string> frameHashes(const std::string& framemd5) {
  std::vector<std::string> hashes;
  std::istringstream lines(framemd5);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 2));
  return hashes;
}

TEST_F(Cli, FramesSkipsAFrameThatDoesNotDecode) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string good = dir.file("good.dv"), damaged = dir.file("damaged.dv"), out = dir.file("pictures");
  ASSERT_EQ(
      RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=60", "-target", "pal-dv", good}).exitCode,
      0);
  const size_t bad = 700, frameBytes = 144000;
  std::string bytes = readFile(good);
  ASSERT_EQ(bytes.size(), 1500 * frameBytes);
  std::fill_n(bytes.begin() + bad * frameBytes, 80, '\0');  // the frame's header block
  writeFile(damaged, bytes);

  const ProcessResult r = run({"frames", damaged, "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "kotessel: " + damaged + ": frame 700 (00:28.000) cannot be decoded; skipped\n" +
                       "1499 pictures written to " + out + ", 1 frame skipped\n");
  EXPECT_FALSE(exists(out + "/frame_000700.png"));
  // Every other picture is byte for byte ffmpeg's own decode of that frame.
  std::vector<std::string> expected =
      frameHashes(RunFfmpeg({"-i", good, "-an", "-pix_fmt", "rgb24", "-f", "framemd5", "-"}).out);
  ASSERT_EQ(expected.size(), 1500u);
  expected.erase(expected.begin() + bad);
  const std::vector<std::string> got = frameHashes(
      RunFfmpeg({"-pattern_type", "glob", "-i", out + "/*.png", "-pix_fmt", "rgb24", "-f", "framemd5", "-"}).out);
  EXPECT_TRUE(got == expected) << got.size() << " pictures, " << expected.size() << " expected";

  // --strict: the same frame is an error.
  const ProcessResult strict = run({"frames", damaged, "-o", dir.file("strict"), "--strict", "--start", "27s"});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("frame 700 (00:28.000) cannot be decoded (--strict)"), std::string::npos) << strict.err;
}

TEST_F(Cli, CopyChangesOnlyTheHeaderStamp) {
  const std::string in = dir.file("in.dv"), out = dir.file("out.dv"), part = dir.file("part.dv");
  ok({"demo", in, "--seconds", "1", "--ntsc"});
  ok({"copy", in, out});
  const std::string a = readFile(in), b = readFile(out);
  ASSERT_EQ(a.size(), b.size());
  for (size_t f = 0; f < a.size() / 120000; ++f) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(a.compare(f * 120000 + 8, 120000 - 8, b, f * 120000 + 8, 120000 - 8) == 0);
    EXPECT_EQ(b.substr(f * 120000, 8), std::string("\x1F\x07\x00\x3F\x78\x78\x78\x78", 8));
  }
  ok({"copy", in, part, "--start", "0.4", "--count", "5"});
  EXPECT_EQ(jsonValue(ok({"info", part, "--json"}).out, "frames"), "5");
  const std::string c = readFile(part);
  ASSERT_EQ(c.size(), 5u * 120000);
  const size_t first = 11;  // 400 ms at 29.97 frames per second falls in frame 11
  EXPECT_TRUE(c.compare(8, 120000 - 8, a, first * 120000 + 8, 120000 - 8) == 0);
}

TEST_F(Cli, EncodedPicturesComeBackClose) {
  // A smooth gradient with a box: PPM files in, DV out, PPM files back.
  std::string pixels(720 * 576 * 3, '\0');
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 720; ++x) {
      const bool box = x > 200 && x < 400 && y > 150 && y < 350;
      pixels[(y * 720 + x) * 3 + 0] = static_cast<char>(box ? 230 : x * 255 / 719);
      pixels[(y * 720 + x) * 3 + 1] = static_cast<char>(box ? 40 : y * 255 / 575);
      pixels[(y * 720 + x) * 3 + 2] = static_cast<char>(box ? 60 : 128);
    }
  const std::string header = "P6\n720 576\n255\n";
  std::vector<std::string> args = {"encode"};
  for (int i = 0; i < 3; ++i) {
    writeFile(dir.file("in" + std::to_string(i) + ".ppm"), header + pixels);
    args.push_back(dir.file("in" + std::to_string(i) + ".ppm"));
  }
  args.insert(args.end(), {"-o", dir.file("enc.dv")});
  ok(args);
  const std::string json = ok({"info", dir.file("enc.dv"), "--json"}).out;
  EXPECT_EQ(jsonValue(json, "system"), "625/50");
  EXPECT_EQ(jsonValue(json, "frames"), "3");
  ok({"frames", dir.file("enc.dv"), "-o", dir.file("back"), "--format", "ppm"});
  const std::string back = readFile(dir.file("back/frame_000002.ppm"));
  ASSERT_EQ(back.size(), header.size() + pixels.size());
  double se = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const double d = static_cast<unsigned char>(back[header.size() + i]) - static_cast<unsigned char>(pixels[i]);
    se += d * d;
  }
  const double psnr = 10 * std::log10(255.0 * 255.0 / (se / pixels.size()));
  EXPECT_GT(psnr, 30.0);

  // Pictures that come through pipes (a PPM and a PNG) encode as the same files by name do.
  ok({"frames", dir.file("enc.dv"), "-o", dir.file("png"), "--count", "1"});
  const std::string ppm = dir.file("in0.ppm"), png = dir.file("png/frame_000000.png");
  const std::vector<std::string> date = {"--date", "2020-01-01 00:00:00"};
  std::vector<std::string> named = {"encode", ppm, png, "-o", dir.file("named.dv")};
  named.insert(named.end(), date.begin(), date.end());
  ok(named);
  const ProcessResult piped = RunProcess({"/bin/bash", "-c",
                                          "exec \"$0\" --quiet encode <(cat \"$1\") <(cat \"$2\") -o \"$3\" "
                                          "--date \"2020-01-01 00:00:00\"",
                                          std::string(KOTESSEL_BIN_DIR) + "/kotessel", ppm, png, dir.file("piped.dv")});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(readFile(dir.file("piped.dv")) == readFile(dir.file("named.dv")));
}

TEST_F(Cli, EncodeKeepsPictureOrderAcrossWorkers) {
  // More pictures than workers hold at once, each a flat grey of its own, and one bad input
  // late in the list: the frames come back in input order, and the bad input fails the lot.
  const int count = 48;
  const std::string header = "P6\n720 576\n255\n";
  auto level = [](int i) { return 16 + i * 4; };
  std::vector<std::string> args = {"encode"};
  for (int i = 0; i < count; ++i) {
    const std::string name = dir.file("g" + std::to_string(i) + ".ppm");
    writeFile(name, header + std::string(720 * 576 * 3, static_cast<char>(level(i))));
    args.push_back(name);
  }
  args.insert(args.end(), {"-o", dir.file("order.dv")});
  ok(args);
  ok({"frames", dir.file("order.dv"), "-o", dir.file("order"), "--format", "ppm"});
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "order/frame_%06d.ppm", i);
    const std::string back = readFile(dir.file(name));
    ASSERT_EQ(back.size(), header.size() + 720 * 576 * 3) << name;
    double sum = 0;
    for (size_t k = header.size(); k < back.size(); ++k) sum += static_cast<unsigned char>(back[k]);
    EXPECT_NEAR(sum / (back.size() - header.size()), level(i), 1.0) << name;
  }
  writeFile(dir.file("bad.ppm"), "P6\n720 576\n255\nshort");
  args.back() = dir.file("order2.dv");
  args.insert(args.end() - 5, dir.file("bad.ppm"));
  fails(args, "bad.ppm");
  EXPECT_FALSE(exists(dir.file("order2.dv")));
}

TEST_F(Cli, RawStandardInputEncodesAsTheSamePicturesByName) {
  // Raw RGB24 on standard input, from a file (read by the workers at their offsets), from a file
  // already partly read, and from a pipe, makes the file that the same pictures as PPM files make;
  // more pictures than the workers hold, each of its own grey, so the order shows.
  const int count = 40;
  const std::string header = "P6\n720 576\n255\n";
  const size_t bytes = 720 * 576 * 3;
  std::string raw;
  std::vector<std::string> named = {"encode"};
  for (int i = 0; i < count; ++i) {
    const std::string picture(bytes, static_cast<char>(16 + i * 5));
    raw += picture;
    named.push_back(dir.file("g" + std::to_string(i) + ".ppm"));
    writeFile(named.back(), header + picture);
  }
  writeFile(dir.file("all.rgb"), raw);
  writeFile(dir.file("skip.rgb"), "seventeen bytes!!" + raw);
  writeFile(dir.file("cut.rgb"), raw.substr(0, 3 * bytes + 100));
  const std::string date = " --date '2020-01-01 00:00:00'";
  named.insert(named.end(), {"-o", dir.file("named.dv"), "--date", "2020-01-01 00:00:00"});
  ok(named);
  struct Case {
    const char* what;
    std::string script;  // run by sh with $0 the CLI, $1 the folder
  };
  const std::vector<Case> cases = {
      {"a file", "exec \"$0\" --quiet encode - -o \"$1/file.dv\"" + date + " < \"$1/all.rgb\""},
      {"a file read in part",
       "{ dd bs=17 count=1 of=/dev/null status=none; exec \"$0\" --quiet encode - -o \"$1/skip.dv\"" + date +
           "; } < \"$1/skip.rgb\""},
      {"a pipe", "cat \"$1/all.rgb\" | \"$0\" --quiet encode - -o \"$1/pipe.dv\"" + date},
  };
  const std::string want = readFile(dir.file("named.dv"));
  ASSERT_EQ(want.size(), count * 144000u);
  for (const auto& c : cases) {
    const ProcessResult r =
        RunProcess({"/bin/sh", "-c", c.script, std::string(KOTESSEL_BIN_DIR) + "/kotessel", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
  }
  EXPECT_TRUE(readFile(dir.file("file.dv")) == want);
  EXPECT_TRUE(readFile(dir.file("skip.dv")) == want);
  EXPECT_TRUE(readFile(dir.file("pipe.dv")) == want);

  // A file that ends inside a picture fails the lot, as a pipe does.
  const ProcessResult cut =
      RunProcess({"/bin/sh", "-c", "exec \"$0\" --quiet encode - -o \"$1/cut.dv\" < \"$1/cut.rgb\"",
                  std::string(KOTESSEL_BIN_DIR) + "/kotessel", dir.path()});
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_EQ(cut.err, "kotessel: standard input: the last raw RGB24 frame is cut short\n");
  EXPECT_FALSE(exists(dir.file("cut.dv")));
}

TEST_F(Cli, ProbeSaysDVOrNotDV) {
  ok({"demo", dir.file("a.dv"), "--seconds", "0.2"});
  writeFile(dir.file("t.txt"), "hello\n");
  const ProcessResult r = ok({"probe", dir.file("a.dv"), dir.file("t.txt")});
  EXPECT_EQ(r.out, dir.file("a.dv") + ": DV\n" + dir.file("t.txt") + ": not DV\n");
  fails({"probe", dir.file("missing.dv")}, dir.file("missing.dv"));
}

TEST_F(Cli, BadInputGivesOneLineAndNoOutput) {
  writeFile(dir.file("nine.dv"), "123456789");
  writeFile(dir.file("text.dv"), std::string(200000, 'x'));
  ::mkdir(dir.file("folder.dv").c_str(), 0755);
  for (const std::string& input :
       {dir.file("missing.dv"), dir.file("folder.dv"), dir.file("nine.dv"), dir.file("text.dv")}) {
    SCOPED_TRACE(input);
    fails({"info", input}, input);
    fails({"audio", input, "-o", dir.file("out.wav")}, input);
    EXPECT_FALSE(exists(dir.file("out.wav")));
    fails({"copy", input, dir.file("out.dv")}, input);
    EXPECT_FALSE(exists(dir.file("out.dv")));
  }
  // The file system's reason, not only the server's "File access error".
  struct Reason {
    const char* command;
    std::string input, why;
  };
  for (const Reason& r : {Reason{"info", dir.file("missing.dv"), "No such file or directory"},
                          Reason{"probe", dir.file("missing.dv"), "No such file or directory"},
                          Reason{"copy", dir.file("folder.dv"), "is a directory"}}) {
    SCOPED_TRACE(std::string(r.command) + " " + r.input);
    std::vector<std::string> args = {r.command, r.input};
    if (std::string(r.command) == "copy") args.push_back(dir.file("out.dv"));
    fails(args, r.input + ": " + r.why);
  }
  ok({"demo", dir.file("good.dv"), "--seconds", "0.2"});
  fails({"audio", dir.file("good.dv"), "-o", dir.file("no/such/folder/out.wav")}, "out.wav");
  fails({"audio", dir.file("good.dv"), "-o", dir.file("folder.dv")}, "folder.dv");
  fails({"copy", dir.file("good.dv"), dir.file("no/such/folder/out.dv")}, "out.dv");
  fails({"encode", dir.file("nine.dv"), "-o", dir.file("enc.dv")}, "nine.dv");
  EXPECT_FALSE(exists(dir.file("enc.dv")));
  // What cannot be printed is a failure too.
  const std::vector<std::vector<std::string>> printing = {
      {"info", dir.file("good.dv")}, {"probe", dir.file("good.dv")}, {"--help"}, {"--version"}, {"copy", "--help"}};
  for (const auto& args : printing) {
    SCOPED_TRACE(args[0] + " " + args.back());
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" --quiet \"$@\" > /dev/full",
                                        std::string(KOTESSEL_BIN_DIR) + "/kotessel"};
    command.insert(command.end(), args.begin(), args.end());
    const ProcessResult full = RunProcess(command);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "kotessel: standard output: No space left on device\n");
  }
  // register's line too (it ran before the modules were registered, and once skipped this check).
  const ProcessResult full =
      RunProcess({"/bin/sh", "-c", "exec \"$0\" register > /dev/full", std::string(KOTESSEL_BIN_DIR) + "/kotessel"});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "kotessel: standard output: No space left on device\n");
}

TEST_F(Cli, UsesTheModulesBesideItAndRecoversFromADamagedStore) {
  const std::string clip = dir.file("c.dv"), other = dir.file("other");
  ok({"demo", clip, "--seconds", "0.04"});
  // Another build's modules in the registry: the CLI registers its own, says so once, and then
  // runs quietly.
  std::filesystem::create_directory(other);
  for (const char* module : {"KoFramework.so", "KoTessel.so"})
    std::filesystem::copy_file(std::string(KOTESSEL_BIN_DIR) + "/" + module, other + "/" + module);
  setenv("KOTESSEL_MODULE_DIR", other.c_str(), 1);
  ok({"register"});
  unsetenv("KOTESSEL_MODULE_DIR");
  ProcessResult r = ok({"info", clip});
  EXPECT_EQ(r.err, "kotessel: the registry named " + other + "/KoFramework.so; registered the modules in " +
                       std::string(KOTESSEL_BIN_DIR) + " instead\n");
  EXPECT_EQ(ok({"info", clip}).err, "");

  // Unregistering twice: the second has nothing to do and succeeds.
  EXPECT_EQ(run({"unregister"}).exitCode, 0);
  r = RunProcess({std::string(KOTESSEL_BIN_DIR) + "/kotessel", "unregister"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "KoFramework.so and KoTessel.so were not registered; nothing to do\n");

  // A damaged store is named with the way out, left as it is, and moved aside (kept) on request.
  const std::string store = dir.file("registry"), garbage = "this is not a registry store\n";
  writeFile(store, garbage);
  r = run({"info", clip});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("kotessel: registry store " + store + " cannot be read; 'kotessel register --reset'"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readFile(store), garbage);
  ok({"register", "--reset"});
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("registry.damaged-", 0) == 0) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readFile(kept[0]), garbage);
  EXPECT_EQ(ok({"info", clip}).err, "");
}

TEST_F(Cli, VersionIsTheProjectVersion) {
  EXPECT_EQ(ok({"--version"}).out, std::string("kotessel ") + KOTESSEL_VERSION + "\n");
}

}  // namespace
