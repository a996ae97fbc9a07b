#include "CopyCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "ClipReader.h"
#include "CommandOptions.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "WriteFailure.h"

namespace kotessel::cli {

using kocom::ComPtr;

CopyCommand::CopyCommand(const GlobalOptions& global)
    : Command("copy", "Copy DV frames as stored into a new DV file", global) {}

void CopyCommand::addOptions(CommandOptions& options) {
  CLI::App* cmd = options.app();
  cmd->add_option("IN", o_.input, "DV file to read")->required();
  cmd->add_option("OUT", o_.output, "DV file to write")->required();
  options.start(o_.start);
  options.count(o_.count, "Number of frames");
}

int CopyCommand::run() {
  const CopyOptions& o = o_;
  OutputFile file(o.output, {o.input}, overwrite());
  ClipReader clip(o.input, spoolFolderFor(o.output, false));
  OpenedFile& in = clip.file();
  ServerClient::check(in.tessel->put_CompressedVideo(VARIANT_TRUE), o.input);
  const long long first = o.start ? clip.seekToFrame(*o.start) : 0;
  const long long total = o.count ? std::min(*o.count, in.frames - first) : in.frames - first;
  if (total <= 0) throw std::runtime_error(o.input + ": nothing to copy (" + clip.emptyRangeWhy(o.count, first) + ")");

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
