// `kotessel audio FILE -o OUT.wav`: the audio as a 16-bit PCM WAV file (RF64 past 4 GiB).
#pragma once

#include <optional>
#include <string>

#include "Command.h"
#include "TimeSyntax.h"

namespace kotessel::cli {

struct AudioOptions {
  std::string input;
  std::string output;
  std::optional<TimeSpec> start;
  std::optional<TimeSpec> duration;
  int block = 4800;
};

class AudioCommand : public Command {
 public:
  explicit AudioCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  AudioOptions o_;
};

}  // namespace kotessel::cli
