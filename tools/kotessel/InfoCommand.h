// `kotessel info FILE...`: the TV system, the video and the audio of DV files, the packs of their
// first and last frames, and their damage.
#pragma once

#include "Command.h"
#include "CommandOptions.h"

namespace kotessel::cli {

class InfoCommand : public Command {
 public:
  explicit InfoCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  FileNames files_;
  bool json_ = false;
};

}  // namespace kotessel::cli
