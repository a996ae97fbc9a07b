#include "AudioCommand.h"

#include <CLI/CLI.hpp>
#include <malloc.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "ClipReader.h"
#include "CommandOptions.h"
#include "OutputFile.h"
#include "ParallelAudioReader.h"
#include "ProgressBar.h"
#include "TimeSyntax.h"
#include "WavWriter.h"
#include "dvmeta/AudioRuns.h"

namespace kotessel::cli {

struct AudioOptions {
  std::string input;
  std::string output;
  std::optional<TimeSpec> start;
  std::optional<TimeSpec> duration;
  int block = 4800;
};

using kocom::ComPtr;

AudioCommand::AudioCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "audio", "Extract the audio into a 16-bit PCM WAV file", global),
      o_(std::make_unique<AudioOptions>()) {
  options().inputAndOutput(o_->input, o_->output, "WAV file, - for standard output");
  options().start(o_->start);
  options().time("--duration", "Duration, in the same syntax as --start", o_->duration);
  // The audio is read a frame at a time, on every core; the option stays for the scripts that pass it.
  options()
      .app()
      ->add_option("--block", o_->block, "Samples per read (accepted; reads go a frame at a time)")
      ->check(CLI::Range(1, 1 << 22));
}

AudioCommand::~AudioCommand() = default;

int AudioCommand::run() {
  const AudioOptions& o = *o_;
  if (o.block <= 0) throw std::runtime_error("--block must be a positive number of samples");
  OutputFile file(o.output, {o.input}, overwrite());
  ClipReader clip(o.input, spoolFolderFor(o.output, false));
  OpenedFile& f = clip.file();
  if (!f.audio) throw std::runtime_error(o.input + ": the file has no audio");
  LONG rate = 0, channels = 0;
  f.audio->GetSampleRate(&rate);
  f.audio->GetChannels(&channels);
  double fileMs = 0;
  f.tessel->get_audioDuration(&fileMs);
  long long startSample = 0;
  if (o.start) {
    const ExactTime t = clip.resolve(*o.start, "--start");
    if (toMs(t) >= fileMs)
      throw std::runtime_error(o.input + ": nothing to write (--start " + o.start->text +
                               " is at or past the end of the audio, " + formatTime(fileMs) + ")");
    startSample = sampleAt(t, rate);
  }
  const double startMs = static_cast<double>(startSample) * 1000.0 / rate;
  // samples per channel, -1 for all
  const long long wanted = o.duration ? sampleAt(clip.resolve(*o.duration, "--duration"), rate) : -1;
  const double restMs = fileMs - startMs;
  const double spanMs =
      std::max(0.0, wanted >= 0 ? std::min(static_cast<double>(wanted) * 1000.0 / rate, restMs) : restMs);
  if (!(spanMs > 0) || wanted == 0)
    throw std::runtime_error(o.input + ": nothing to write (the range starting at " + formatTime(startMs) +
                             " holds no audio)");

  // The frames' own audio formats come with the audio: the server converts the sound of frames
  // of another rate to the stream's, and the user is told which.
  const long long firstFrame = static_cast<long long>(startMs * f.frameRate / 1000.0 + 1e-10);
  const long long endFrame = static_cast<long long>(std::ceil((startMs + spanMs) * f.frameRate / 1000.0 - 1e-9));
  dvmeta::AudioRunFinder formats;

  // RIFF sizes end at 4 GiB: a longer WAV is RF64 from its first byte. The length is known up to
  // the per-frame sample counts; a second's worth of room keeps a WAV near the limit on the safe side.
  const uint64_t align = static_cast<uint64_t>(channels) * 2;
  const uint64_t expected =
      (wanted >= 0 ? static_cast<uint64_t>(wanted) : static_cast<uint64_t>(std::ceil(spanMs * rate / 1000.0))) * align;
  WavWriter wav(file.open(), file.isStream(), static_cast<uint32_t>(rate), static_cast<uint16_t>(channels),
                WavWriter::layoutFor(expected + static_cast<uint64_t>(rate) * align));
  if (!wav.open()) throw std::runtime_error(o.output + ": " + std::strerror(errno));
  ProgressBar progress("audio", static_cast<int64_t>(spanMs), quiet() || o.output == "-");
  const size_t frameBytes = static_cast<size_t>(channels) * 2;
  long long written = 0;
  // A fixed threshold, so glibc's sliding one cannot let the peak creep up with the clip's length.
  // Above the readers' frames, decoders and slices (kept in the slots and the buffer pool, so the
  // heap holds a few per worker): mapped and unmapped each time they cost a page fault a page and
  // an unmap that stalls every core, a fifth of a short clip's time with a reader per core.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  // One reader per core on the clip, each a slice of it (a piped input is read through its spool).
  ParallelAudioReader reader({f.spool ? f.spool->serverPath() : o.input, clip.is625(), static_cast<int>(rate),
                              static_cast<int>(channels), f.frames},
                             std::max(1u, std::thread::hardware_concurrency()));
  reader.read(
      startSample,
      [&](const uint8_t* pcm, size_t bytes) {
        if (wanted >= 0) bytes = std::min<size_t>(bytes, static_cast<size_t>(wanted - written) * frameBytes);
        if (!wav.write(pcm, bytes)) throw std::runtime_error(o.output + ": " + std::strerror(errno));
        written += static_cast<long long>(bytes / frameBytes);
        progress.update(static_cast<int64_t>(written * 1000 / rate));
        return wanted < 0 || written < wanted;
      },
      [&](int64_t frame, const dvmeta::FrameInfo& info) {
        if (frame >= firstFrame && frame < std::min(endFrame, f.frames)) formats.Add(info);
      });
  // The server gives silence for frames the file no longer holds.
  clip.checkStillWhole();
  if (written == 0) throw std::runtime_error(o.input + ": nothing to write (no audio in the range)");
  if (!wav.finish()) throw std::runtime_error(o.output + ": " + std::strerror(errno));
  file.commit();
  progress.finish();
  for (const std::string& line : dvmeta::ConvertedRuns(formats.runs(), rate, firstFrame))
    std::fprintf(stderr, "kotessel: %s: %s\n", o.input.c_str(), line.c_str());
  return 0;
}

}  // namespace kotessel::cli
