// kotessel: read, inspect, convert and write raw DV files through the KoTessel server.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <list>
#include <optional>

#include "CheckCommand.h"
#include "Commands.h"
#include "InputList.h"
#include "MergeCommand.h"
#include "OutputFile.h"
#include "ServerClient.h"
#include "StderrCapture.h"
#include "TimeSyntax.h"
#include "Wording.h"

using namespace kotessel::cli;

namespace {

// The help of every --start.
constexpr const char* kStartHelp = "Start time: seconds (2.5), 2.5s, 2500ms, [HH:]MM:SS[.fff], 150f or HH:MM:SS:FF";

// A time option: the text as given, parsed once the command line is read; the clip resolves it.
struct TimeOption {
  std::string text;
  std::optional<TimeSpec>* target;
  CLI::Option* option;
};

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must turn into a write error, not a killed process.
  std::signal(SIGXFSZ, SIG_IGN);
  OutputFile::installSignalHandlers();

  CLI::App app{"Reads, inspects, converts and writes raw DV files through the KoTessel server."};
  app.require_subcommand(1);
  app.fallthrough();  // --quiet is accepted after the command too
  bool quiet = false, overwrite = false, verbose = false;
  app.add_flag("-q,--quiet", quiet, "No progress bar, and the libraries' lines dropped");
  app.add_flag("-v,--verbose", verbose, "The libraries' lines (libdv, libavcodec) as they come, not summed up");
  app.add_flag("-y,--overwrite", overwrite, "Replace an output file that exists");
  app.set_version_flag("--version", "kotessel " KOTESSEL_VERSION);
  std::list<TimeOption> times;  // stable addresses: CLI11 keeps a reference to each text
  auto addTime = [&](CLI::App* cmd, const char* name, const char* help, std::optional<TimeSpec>& target) {
    TimeOption& t = times.emplace_back();
    t.target = &target;
    t.option = cmd->add_option(name, t.text, help);
  };

  auto* reg = app.add_subcommand("register", "Register KoFramework.so and KoTessel.so");
  bool reset = false;
  reg->add_flag("--reset", reset, "Move a damaged registry store aside (it is kept) and register afresh");
  auto* unreg = app.add_subcommand("unregister", "Unregister KoFramework.so and KoTessel.so");

  DemoOptions demo;
  auto* demoCmd = app.add_subcommand("demo", "Write a sample clip: a moving test picture and a tone");
  demoCmd->add_option("OUT", demo.output, "Output DV file")->required();
  demoCmd->add_option("--seconds", demo.seconds, "Length in seconds")->check(CLI::Range(0.04, 36000.0));
  demoCmd->add_flag("--ntsc", demo.ntsc, "525/60 instead of 625/50");
  demoCmd->add_flag("--wide", demo.wide, "16:9 instead of 4:3");
  demoCmd->add_option("--rate", demo.rate, "Audio sample rate")->check(CLI::IsMember({48000, 44100, 32000}));

  // The commands that take many files: names, patterns the shell left alone, --files-from.
  struct ManyFiles {
    std::vector<std::string> names;
    std::string filesFrom;
  };
  auto addFiles = [](CLI::App* cmd, ManyFiles& m, const char* help) {
    cmd->add_option("FILE", m.names, help);
    cmd->add_option("--files-from", m.filesFrom,
                    "Read more file names from this file, one a line (- for standard input)");
  };
  ManyFiles probeFiles;
  auto* probeCmd = app.add_subcommand("probe", "Tell whether files are raw DV files");
  addFiles(probeCmd, probeFiles, "Files to test (patterns such as '*.dv' are expanded)");

  ManyFiles infoFiles;
  bool json = false;
  auto* infoCmd = app.add_subcommand("info", "Show the TV system, video and audio of DV files");
  addFiles(infoCmd, infoFiles, "DV files, - for standard input (patterns such as '*.dv' are expanded)");
  infoCmd->add_flag("--json", json, "Print one JSON object (an array of them for many files)");

  AudioOptions audio;
  auto* audioCmd = app.add_subcommand("audio", "Extract the audio into a 16-bit PCM WAV file");
  audioCmd->add_option("FILE", audio.input, "DV file")->required();
  audioCmd->add_option("-o,--output", audio.output, "WAV file, - for standard output")->required();
  addTime(audioCmd, "--start", kStartHelp, audio.start);
  addTime(audioCmd, "--duration", "Duration, in the same syntax as --start", audio.duration);
  audioCmd->add_option("--block", audio.block, "Samples per read")->check(CLI::Range(1, 1 << 22));

  FramesOptions frames;
  auto* framesCmd = app.add_subcommand("frames", "Write pictures of the frames, named by frame index");
  framesCmd->add_option("FILE", frames.input, "DV file")->required();
  framesCmd->add_option("-o,--output", frames.outputDir, "Output folder")->required();
  addTime(framesCmd, "--start", kStartHelp, frames.start);
  framesCmd->add_option("--count", frames.count, "Number of pictures")->check(CLI::NonNegativeNumber);
  framesCmd->add_option("--format", frames.format, "png or ppm")->check(CLI::IsMember({"png", "ppm"}));
  framesCmd->add_flag("--strict", frames.strict, "A frame that does not decode is an error, not skipped");

  CopyOptions copy;
  auto* copyCmd = app.add_subcommand("copy", "Copy DV frames as stored into a new DV file");
  copyCmd->add_option("IN", copy.input, "DV file to read")->required();
  copyCmd->add_option("OUT", copy.output, "DV file to write")->required();
  addTime(copyCmd, "--start", kStartHelp, copy.start);
  copyCmd->add_option("--count", copy.count, "Number of frames")->check(CLI::NonNegativeNumber);

  EncodeOptions encode;
  auto* encodeCmd = app.add_subcommand("encode", "Encode pictures (PNG, PPM, or raw RGB24 on -) into a DV file");
  encodeCmd->add_option("INPUT", encode.inputs, "Pictures, or - for raw RGB24 frames on standard input")->required();
  encodeCmd->add_option("-o,--output", encode.output, "DV file to write")->required();
  encodeCmd->add_flag("--ntsc", encode.ntsc, "720x480 pictures, 525/60 frames");
  encodeCmd->add_flag("--wide", encode.wide, "Mark the frames 16:9");
  encodeCmd->add_option("--audio", encode.audio, "16-bit PCM WAV (48000, 44100 or 32000 Hz) put into the frames");
  encodeCmd->add_option("--timecode", encode.timecode,
                        "Timecode of the first frame, HH:MM:SS:FF (HH:MM:SS;FF drop-frame)");
  encodeCmd->add_option("--date", encode.date,
                        "Recording date and time of the first frame, YYYY-MM-DD HH:MM:SS (default: now)");

  // The markers that start a recording, and how far the timecode may stray before it starts one.
  auto addSceneOptions = [&](CLI::App* cmd, SceneOptions& scene) {
    cmd->add_option("--split-on", scene.splitOn, "Markers that start a recording (default all), comma-separated")
        ->delimiter(',')
        ->check(CLI::IsMember({"date", "start", "timecode", "format"}));
    addTime(cmd, "--tolerance", "How far the timecode may step back or jump forward (default 1s)", scene.tolerance);
  };

  ManyFiles scenesFiles;
  ScenesOptions scenes;
  auto* scenesCmd =
      app.add_subcommand("scenes", "List the recordings: where the date, the timecode or the format breaks");
  addFiles(scenesCmd, scenesFiles, "DV files, - for standard input (patterns such as '*.dv' are expanded)");
  scenesCmd->add_flag("--json", scenes.json, "Print one JSON object (an array of them for many files)");
  addSceneOptions(scenesCmd, scenes.scene);

  SplitOptions split;
  auto* splitCmd = app.add_subcommand("split", "Write each recording into a DV file of its own, named by its date");
  splitCmd->add_option("FILE", split.input, "DV file")->required();
  splitCmd->add_option("-o,--output", split.outputDir, "Output folder")->required();
  splitCmd->add_option("--name", split.name, "File names: {date}, {timecode}, {index}, {base} (default by date)");
  addSceneOptions(splitCmd, split.scene);

  CheckOptions check;
  auto* checkCmd = app.add_subcommand("check", "Report what is damaged in DV files, frame by frame");
  ManyFiles checkFiles;
  addFiles(checkCmd, checkFiles, "DV files, - for standard input (patterns such as '*.dv' are expanded)");
  checkCmd->add_flag("--json", check.json, "Print JSON: every frame, the runs of like qualities, the summary");
  checkCmd->add_flag("--csv", check.csv, "Print one CSV line a frame");
  checkCmd->add_flag("--fail-on-damage", check.failOnDamage, "Exit 3 when any frame is damaged");
  checkCmd->add_option("--threads", check.threads, "Readers in parallel (default: one per core)")
      ->check(CLI::Range(1u, 256u));
  checkCmd->add_flag("--xml", check.xml, "Write the report as the archival toolkit's XML (schema 1.2), of one FILE");
  checkCmd->add_option("-o,--output", check.output, "File the XML goes to, - for standard output (the default)");
  checkCmd->add_option("--html", check.html, "Also write a self-contained HTML report (timeline, thumbnails)");

  MergeOptions merge;
  auto* mergeCmd =
      app.add_subcommand("merge", "Merge transfers of one tape into one file with the fewest damaged blocks");
  mergeCmd->add_option("INPUT", merge.inputs, "Transfers of the tape (DV files), two or more")->required();
  mergeCmd->add_option("-o,--output", merge.output, "DV file to write")->required();
  mergeCmd->add_flag("--json", merge.json, "Report as one JSON object");
  mergeCmd->add_flag("--csv", merge.csv, "Report as CSV, one line a frame");
  mergeCmd->add_option("--html", merge.html, "Also write the report as a self-contained HTML file");

  // The first word that is no option is the command: a word that names none is said as such.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
    if (std::find(names.begin(), names.end(), argv[i]) != names.end()) break;
    const std::string closest = closestWord(argv[i], names);
    std::fprintf(stderr, "kotessel: %s: no such command%s; kotessel --help lists them\n", argv[i],
                 closest.empty() ? "" : (" (did you mean " + closest + "?)").c_str());
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    if (rc != 0) return 2;
    // --help and --version go to std::cout: a full device is a failure there too.
    std::cout.flush();
    if (!std::cout) {
      std::fprintf(stderr, "kotessel: standard output: %s\n", std::strerror(errno ? errno : EIO));
      return 1;
    }
    return 0;
  }
  for (const auto& t : times) {
    if (t.option->count() == 0) continue;
    TimeSpec time;
    std::string why;
    if (!parseTime(t.text, time, why)) {
      std::fprintf(stderr, "kotessel: %s %s: %s\n", t.option->get_name().c_str(), t.text.c_str(), why.c_str());
      return 2;
    }
    *t.target = time;
  }

  // Declared before anything prints, so every way out of main passes on the summary.
  StderrCapture capture(quiet     ? StderrCapture::Mode::Quiet
                        : verbose ? StderrCapture::Mode::Verbose
                                  : StderrCapture::Mode::Summarise);
  Commands commands(quiet, overwrite);
  int rc = 0;
  try {
    if (reg->parsed()) return commands.registerAll(false, reset);
    if (unreg->parsed()) return commands.registerAll(true);
    ServerClient::ensureRegistered();
    auto inputs = [](const ManyFiles& m) {
      InputList list(m.names, m.filesFrom);
      if (list.files().empty()) throw UsageError("no file named (FILE or --files-from)");
      return list;
    };
    // One row a command that uses the server: the command and what runs it.
    const std::pair<CLI::App*, std::function<int()>> runs[] = {
        {demoCmd, [&] { return commands.demo(demo); }},
        {probeCmd, [&] { return commands.probe(inputs(probeFiles)); }},
        {infoCmd, [&] { return commands.info(inputs(infoFiles), json); }},
        {audioCmd, [&] { return commands.audio(audio); }},
        {framesCmd, [&] { return commands.frames(frames); }},
        {copyCmd, [&] { return commands.copy(copy); }},
        {encodeCmd, [&] { return commands.encode(encode); }},
        {scenesCmd, [&] { return commands.scenes(inputs(scenesFiles), scenes); }},
        {splitCmd, [&] { return commands.split(split); }},
        {checkCmd,
         [&] {
           const InputList list = inputs(checkFiles);
           check.files = list.files();
           check.many = list.many();
           return CheckCommand(quiet, overwrite).run(check);
         }},
        {mergeCmd, [&] { return MergeCommand(quiet, overwrite).run(merge); }},
    };
    for (const auto& [cmd, run] : runs)
      if (cmd->parsed()) rc = run();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kotessel: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kotessel: %s\n", e.what());
    return 1;
  }
  // What was printed must have arrived: a full device or a closed pipe is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kotessel: standard output: %s\n", std::strerror(errno ? errno : EIO));
    return 1;
  }
  return rc;
}
