// `kotessel encode INPUT... -o OUT.dv`: pictures (PNG, PPM, or raw RGB24 frames on standard input)
// encoded into DV frames by the framework's converters, with a running timecode, a recording date
// and, when asked, the sound of a WAV file. Its steps: PictureReader reads, the converters on
// EncodeWorkers convert, FrameWriter writes.
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct EncodeOptions;

class EncodeCommand : public Command {
 public:
  EncodeCommand(CLI::App& app, const GlobalOptions& global);
  ~EncodeCommand() override;
  int run() override;

 private:
  std::unique_ptr<EncodeOptions> o_;
};

}  // namespace kotessel::cli
