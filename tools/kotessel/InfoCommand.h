// `kotessel info FILE...`: the TV system, the video and the audio of DV files, the packs of their
// first and last frames, and their damage.
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct InfoOptions;

class InfoCommand : public Command {
 public:
  InfoCommand(CLI::App& app, const GlobalOptions& global);
  ~InfoCommand() override;
  int run() override;

 private:
  std::unique_ptr<InfoOptions> o_;
};

}  // namespace kotessel::cli
