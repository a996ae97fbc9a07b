// `kotessel merge A.dv B.dv [C.dv...] -o BEST.dv`: several transfers of one tape made into one
// file with the fewest damaged blocks, and a report of what came from where.
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct MergeOptions;

class MergeCommand : public Command {
 public:
  MergeCommand(CLI::App& app, const GlobalOptions& global);
  ~MergeCommand() override;
  int run() override;

 private:
  std::unique_ptr<MergeOptions> o_;
};

}  // namespace kotessel::cli
