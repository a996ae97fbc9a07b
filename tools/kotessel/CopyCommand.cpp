#include "CopyCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <string>

#include "ClipReader.h"
#include "CommandOptions.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "TimeSyntax.h"
#include "WriteFailure.h"

namespace kotessel::cli {

struct CopyOptions {
  std::string input;
  std::string output;
  FrameRange range;
};

using kocom::ComPtr;

CopyCommand::CopyCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "copy", "Copy DV frames as stored into a new DV file", global), o_(std::make_unique<CopyOptions>()) {
  CLI::App* cmd = options().app();
  cmd->add_option("IN", o_->input, "DV file to read")->required();
  cmd->add_option("OUT", o_->output, "DV file to write")->required();
  options().range(o_->range, "Number of frames");
}

CopyCommand::~CopyCommand() = default;

int CopyCommand::run() {
  const CopyOptions& o = *o_;
  OutputFile file(o.output, {o.input}, overwrite());
  ClipReader clip(o.input, spoolFolderFor(o.output, false));
  OpenedFile& in = clip.file();
  ServerClient::check(in.tessel->put_CompressedVideo(VARIANT_TRUE), o.input);
  const auto [first, total] = clip.seekToRange(o.range, "copy");

  file.reserve(static_cast<off_t>(total) * in.frameSize);
  auto out = ServerClient::createTessel();
  writerCall([&] { return out->CreateVideoFile(fileName(file.writerPath()).get()); }, o.output);
  long long copied = 0;
  ProgressBar progress("copy", total, quiet());
  for (long long n = 0; n < total; ++n) {
    ComPtr<IUnknown> frame;
    ServerClient::check(in.tessel->ReadVideo(frame.put()), o.input);
    clip.checkWholeFrame(frame.get(), first + n);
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

}  // namespace kotessel::cli
