// `kotessel encode INPUT... -o OUT.dv`: pictures (PNG, PPM, or raw RGB24 frames on standard input)
// encoded into DV frames by the framework's converters, with a running timecode, a recording date
// and, when asked, the sound of a WAV file. Its steps: PictureReader reads, the converters on
// EncodeWorkers convert, FrameWriter writes.
#pragma once

#include <string>
#include <vector>

#include "Command.h"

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

class EncodeCommand : public Command {
 public:
  explicit EncodeCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  EncodeOptions o_;
};

}  // namespace kotessel::cli
