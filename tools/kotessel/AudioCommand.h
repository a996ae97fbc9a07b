// `kotessel audio FILE -o OUT.wav`: the audio as a 16-bit PCM WAV file (RF64 past 4 GiB).
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct AudioOptions;

class AudioCommand : public Command {
 public:
  AudioCommand(CLI::App& app, const GlobalOptions& global);
  ~AudioCommand() override;
  int run() override;

 private:
  std::unique_ptr<AudioOptions> o_;
};

}  // namespace kotessel::cli
