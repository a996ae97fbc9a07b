// `kotessel merge A.dv B.dv [C.dv...] -o BEST.dv`: several transfers of one tape made into one
// file with the fewest damaged blocks, and a report of what came from where.
#pragma once

#include <string>
#include <vector>

#include "Command.h"

namespace kotessel::cli {

struct MergeOptions {
  std::vector<std::string> inputs;
  std::string output;
  bool json = false;
  bool csv = false;
  std::string html;  // a report in the style of check --html; empty: none
};

class MergeCommand : public Command {
 public:
  explicit MergeCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  MergeOptions o_;
};

}  // namespace kotessel::cli
