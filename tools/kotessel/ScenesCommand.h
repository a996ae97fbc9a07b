// `kotessel scenes FILE...`: the recordings of DV files, where the date, the timecode or the format
// breaks, with their damaged frames.
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct ScenesOptions;

class ScenesCommand : public Command {
 public:
  ScenesCommand(CLI::App& app, const GlobalOptions& global);
  ~ScenesCommand() override;
  int run() override;

 private:
  std::unique_ptr<ScenesOptions> o_;
};

}  // namespace kotessel::cli
