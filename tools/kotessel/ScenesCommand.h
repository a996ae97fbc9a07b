// `kotessel scenes FILE...`: the recordings of DV files, where the date, the timecode or the format
// breaks, with their damaged frames.
#pragma once

#include "CommandOptions.h"
#include "SceneOptions.h"
#include "Command.h"

namespace kotessel::cli {

struct ScenesOptions {
  bool json = false;
  SceneOptions scene;
};

class ScenesCommand : public Command {
 public:
  explicit ScenesCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  FileNames files_;
  ScenesOptions o_;
};

}  // namespace kotessel::cli
