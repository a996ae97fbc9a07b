#include "FramesCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "ClipReader.h"
#include "CommandOptions.h"
#include "OutputFolder.h"
#include "PictureWorkers.h"
#include "ProgressBar.h"
#include "TimeSyntax.h"
#include "Wording.h"
#include "dvmeta/FrameDamage.h"

namespace kotessel::cli {

struct FramesOptions {
  std::string input;
  std::string outputDir;
  FrameRange range;
  std::string format = "png";
  bool strict = false;
};

using kocom::ComPtr;

FramesCommand::FramesCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "frames", "Write pictures of the frames, named by frame index", global),
      o_(std::make_unique<FramesOptions>()) {
  options().inputAndOutput(o_->input, o_->outputDir, "Output folder");
  options().range(o_->range, "Number of pictures");
  CLI::App* cmd = options().app();
  cmd->add_option("--format", o_->format, "png or ppm")->check(CLI::IsMember({"png", "ppm"}));
  cmd->add_flag("--strict", o_->strict, "A frame that does not decode is an error, not skipped");
}

FramesCommand::~FramesCommand() = default;

int FramesCommand::run() {
  const FramesOptions& o = *o_;
  if (o.format != "png" && o.format != "ppm") throw std::runtime_error("--format must be png or ppm");
  ClipReader clip(o.input, spoolFolderFor(o.outputDir, true));
  OpenedFile& f = clip.file();
  // Frames are read as stored and decoded by one frame converter per worker thread.
  ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), o.input);
  const auto [first, total] = clip.seekToRange(o.range, "write");
  double nowMs = 0;
  f.tessel->get_videoCurrentTime(&nowMs);

  auto pictureName = [&](long long index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.%s", index, o.format.c_str());
    return o.outputDir + "/" + name;
  };
  std::vector<std::string> pictures;
  for (long long n = 0; n < total; ++n) pictures.push_back(pictureName(first + n));
  prepareFolder(o.outputDir, pictures, o.input, overwrite());

  ProgressBar progress("frames", total, quiet());
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  PictureWorkers workers({o.format, o.input, overwrite(), o.strict}, threads);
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
  if (!quiet() || skipped > 0) {
    std::fprintf(stderr, "%s written to %s", counted(static_cast<long long>(written), "picture").c_str(),
                 o.outputDir.c_str());
    if (skipped > 0) std::fprintf(stderr, ", %s skipped", counted(static_cast<long long>(skipped), "frame").c_str());
    std::fputc('\n', stderr);
  }
  return 0;
}

}  // namespace kotessel::cli
