// kotessel: read, inspect, convert and write raw DV files through the KoTessel server.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>

#include "Commands.h"
#include "ServerClient.h"

using namespace kotessel::cli;

int main(int argc, char** argv) {
  // A file size limit must turn into a write error, not a killed process.
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{"Reads, inspects, converts and writes raw DV files through the KoTessel server."};
  app.require_subcommand(1);
  app.fallthrough();  // --quiet is accepted after the command too
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "No progress bar");

  auto* reg = app.add_subcommand("register", "Register KoFramework.so and KoTessel.so");
  auto* unreg = app.add_subcommand("unregister", "Unregister KoFramework.so and KoTessel.so");

  DemoOptions demo;
  auto* demoCmd = app.add_subcommand("demo", "Write a sample clip: a moving test picture and a tone");
  demoCmd->add_option("OUT", demo.output, "Output DV file")->required();
  demoCmd->add_option("--seconds", demo.seconds, "Length in seconds")->check(CLI::Range(0.04, 36000.0));
  demoCmd->add_flag("--ntsc", demo.ntsc, "525/60 instead of 625/50");
  demoCmd->add_flag("--wide", demo.wide, "16:9 instead of 4:3");
  demoCmd->add_option("--rate", demo.rate, "Audio sample rate")->check(CLI::IsMember({48000, 44100, 32000}));

  std::vector<std::string> probeFiles;
  auto* probeCmd = app.add_subcommand("probe", "Tell whether files are raw DV files");
  probeCmd->add_option("FILE", probeFiles, "Files to test")->required();

  std::string infoFile;
  bool json = false;
  auto* infoCmd = app.add_subcommand("info", "Show the TV system, video and audio of a DV file");
  infoCmd->add_option("FILE", infoFile, "DV file")->required();
  infoCmd->add_flag("--json", json, "Print one JSON object");

  AudioOptions audio;
  auto* audioCmd = app.add_subcommand("audio", "Extract the audio into a 16-bit PCM WAV file");
  audioCmd->add_option("FILE", audio.input, "DV file")->required();
  audioCmd->add_option("-o,--output", audio.output, "WAV file, - for standard output")->required();
  audioCmd->add_option("--start", audio.startMs, "Start time in ms");
  audioCmd->add_option("--duration", audio.durationMs, "Duration in ms")->check(CLI::NonNegativeNumber);
  audioCmd->add_option("--block", audio.block, "Samples per read")->check(CLI::Range(1, 1 << 22));

  FramesOptions frames;
  auto* framesCmd = app.add_subcommand("frames", "Write pictures of the frames, named by frame index");
  framesCmd->add_option("FILE", frames.input, "DV file")->required();
  framesCmd->add_option("-o,--output", frames.outputDir, "Output folder")->required();
  framesCmd->add_option("--start", frames.startMs, "Start time in ms");
  framesCmd->add_option("--count", frames.count, "Number of pictures")->check(CLI::NonNegativeNumber);
  framesCmd->add_option("--format", frames.format, "png or ppm")->check(CLI::IsMember({"png", "ppm"}));

  CopyOptions copy;
  auto* copyCmd = app.add_subcommand("copy", "Copy DV frames as stored into a new DV file");
  copyCmd->add_option("IN", copy.input, "DV file to read")->required();
  copyCmd->add_option("OUT", copy.output, "DV file to write")->required();
  copyCmd->add_option("--start", copy.startMs, "Start time in ms");
  copyCmd->add_option("--count", copy.count, "Number of frames")->check(CLI::NonNegativeNumber);

  EncodeOptions encode;
  auto* encodeCmd = app.add_subcommand("encode", "Encode pictures (PNG, PPM, or raw RGB24 on -) into a DV file");
  encodeCmd->add_option("OUT", encode.output, "DV file to write")->required();
  encodeCmd->add_option("INPUT", encode.inputs, "Pictures, or - for raw RGB24 frames on standard input")->required();
  encodeCmd->add_flag("--ntsc", encode.ntsc, "720x480 pictures, 525/60 frames");
  encodeCmd->add_flag("--wide", encode.wide, "Mark the frames 16:9");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }

  Commands commands(quiet);
  try {
    if (reg->parsed()) return commands.registerAll(false);
    if (unreg->parsed()) return commands.registerAll(true);
    ServerClient::ensureRegistered();
    if (demoCmd->parsed()) return commands.demo(demo);
    if (probeCmd->parsed()) return commands.probe(probeFiles);
    if (infoCmd->parsed()) return commands.info(infoFile, json);
    if (audioCmd->parsed()) return commands.audio(audio);
    if (framesCmd->parsed()) return commands.frames(frames);
    if (copyCmd->parsed()) return commands.copy(copy);
    if (encodeCmd->parsed()) return commands.encode(encode);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kotessel: %s\n", e.what());
    return 1;
  }
  return 0;
}
