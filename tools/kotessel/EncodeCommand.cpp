#include "EncodeCommand.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommandOptions.h"
#include "EncodeWorkers.h"
#include "FrameWriter.h"
#include "OutputFile.h"
#include "PictureEncoding.h"
#include "PictureReader.h"
#include "ProgressBar.h"
#include "ServerClient.h"
#include "UsageError.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameDresser.h"

namespace kotessel::cli {

struct EncodeOptions {
  std::vector<std::string> inputs;
  std::string output;
  bool ntsc = false;
  bool wide = false;
  std::string audio;     // WAV put into the frames; empty: no sound
  std::string timecode;  // of the first frame; empty: 00:00:00:00
  std::string date;      // recording date and time of the first frame; empty: now
};

namespace {

using kocom::ComPtr;

// The timecode of the first frame: --timecode, or 00:00:00:00.
dvmeta::Timecode startTimecode(const EncodeOptions& o, bool is625) {
  if (o.timecode.empty()) return {};
  const auto tc = dvmeta::ParseTimecode(o.timecode, is625);
  if (!tc)
    throw UsageError("--timecode " + o.timecode + ": not a timecode of " + (is625 ? "625/50" : "525/60") +
                     " (HH:MM:SS:FF, frames below " + (is625 ? "25" : "30") +
                     (is625 ? "" : "; HH:MM:SS;FF counts drop-frame") + ")");
  return *tc;
}

// The recording date and time: --date, or the local clock, as a camera records it.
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

// Whether standard input is a regular file read from a known offset, whose frames the workers
// read themselves.
bool standardInputIsFile() {
  struct stat st {};
  return ::fstat(fileno(stdin), &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fileno(stdin), 0, SEEK_CUR) >= 0;
}

// Standard input's raw frames to the workers. From a regular file each worker reads its own frame
// at its offset, so the reading is spread over the cores as the encoding is; from a pipe they
// are read here, one after another.
void submitStandardInput(const PictureReader& pictures, EncodeWorkers& workers, const EncodeWorkers::Write& write) {
  const int fd = fileno(stdin);
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (!standardInputIsFile()) {
    // A pipe of a few pictures, so the program writing it is woken a few times a picture rather
    // than twenty (each wake-up waits for a core the workers hold); where the system refuses, the
    // pipe stays as it is.
    if (known && S_ISFIFO(st.st_mode) && ::fcntl(fd, F_SETPIPE_SZ, 4 * pictures.pictureBytes()) < 0)
      ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // what an unprivileged process may ask by default
    while (auto sample = pictures.readRaw(stdin))
      workers.submit(
          "standard input", [sample] { return sample; }, write);
    return;
  }
  // The size is looked at again at its end, as a reader going on to the end of the file would
  // take in what was added meanwhile.
  while (at < st.st_size || (::fstat(fd, &st) == 0 && at < st.st_size)) {
    workers.submit(
        "standard input", [&pictures, fd, at] { return pictures.readRawAt(fd, at); }, write);
    at += pictures.pictureBytes();
  }
  // Where a reader of the whole stream leaves the file's offset.
  ::lseek(fd, std::min<off_t>(at, st.st_size), SEEK_SET);
}

// The read step: every input to the workers in order, standard input frame by frame; the frames
// they make go to `write` as they come back.
void readInputs(const std::vector<std::string>& inputs, const PictureReader& pictures, EncodeWorkers& workers,
                const EncodeWorkers::Write& write, ProgressBar& progress) {
  int64_t done = 0;
  for (const auto& input : inputs) {
    if (input == "-") {
      submitStandardInput(pictures, workers, write);
    } else {
      workers.submit(
          input, [&pictures, input] { return pictures.readFile(input); }, write);
    }
    progress.update(++done);
  }
  workers.finish(write);
}

}  // namespace

EncodeCommand::EncodeCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "encode", "Encode pictures (PNG, PPM, or raw RGB24 on -) into a DV file", global),
      o_(std::make_unique<EncodeOptions>()) {
  options().inputsAndOutput(o_->inputs, "Pictures, or - for raw RGB24 frames on standard input", o_->output);
  CLI::App* cmd = options().app();
  cmd->add_flag("--ntsc", o_->ntsc, "720x480 pictures, 525/60 frames");
  cmd->add_flag("--wide", o_->wide, "Mark the frames 16:9");
  cmd->add_option("--audio", o_->audio, "16-bit PCM WAV (48000, 44100 or 32000 Hz) put into the frames");
  cmd->add_option("--timecode", o_->timecode, "Timecode of the first frame, HH:MM:SS:FF (HH:MM:SS;FF drop-frame)");
  cmd->add_option("--date", o_->date, "Recording date and time of the first frame, YYYY-MM-DD HH:MM:SS (default: now)");
}

EncodeCommand::~EncodeCommand() = default;

int EncodeCommand::run() {
  const EncodeOptions& o = *o_;
  if (o.inputs.empty()) throw std::runtime_error("encode needs at least one input picture");
  if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1)
    throw std::runtime_error("standard input (-) can be named only once");
  const bool is625 = !o.ntsc;
  std::vector<std::string> inputs = o.inputs;
  if (!o.audio.empty()) inputs.push_back(o.audio);
  OutputFile file(o.output, inputs, overwrite());

  // Every frame gets a running timecode and a recording date and time, and the sound when asked.
  const dvmeta::Timecode start = startTimecode(o, is625);
  const dvmeta::RecordingTime recorded = recordingTime(o);
  std::unique_ptr<dvmeta::WavReader> sound;
  if (!o.audio.empty()) sound = std::make_unique<dvmeta::WavReader>(o.audio);
  dvmeta::FrameDresser dresser(is625, start, recorded, sound.get());

  // Fixed thresholds, so the heap keeps what a picture freed for the next one: with glibc's sliding
  // ones, the pictures, PNG files and the codec's frame buffers went back to the system and were
  // faulted in again page by page (a third of the faults of raw pictures, two thirds of PNGs').
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // One converter per worker; the server's writer then stamps and stores each DV frame they make,
  // in input order.
  const PictureReader pictures(kotessel::dvformat::kWidth, kotessel::dvformat::TvSystemOf(is625).height);
  FrameWriter writer(file, o.output, dresser);
  ProgressBar progress("encode", static_cast<int64_t>(o.inputs.size()), quiet());
  {
    const PictureEncoding encoding(is625, o.wide);
    // Jobs that read their own picture (files, standard input from a file) keep a deeper window.
    const bool piped = std::count(o.inputs.begin(), o.inputs.end(), "-") > 0 && !standardInputIsFile();
    EncodeWorkers workers(
        std::max(1u, std::thread::hardware_concurrency()), [&encoding] { return encoding.makeConverter(); },
        piped ? 2 : 8);
    readInputs(
        o.inputs, pictures, workers, [&writer](IUnknown* frame) { writer.write(frame); }, progress);
  }
  writer.close();
  if (writer.written() == 0) throw std::runtime_error("standard input: no picture to encode");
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
