// `kotessel merge A.dv B.dv [C.dv...] -o BEST.dv`: several transfers of one tape made into one
// file with the fewest damaged blocks, and a report of what came from where.
#pragma once

#include <string>
#include <vector>

namespace kotessel::cli {

struct MergeOptions {
  std::vector<std::string> inputs;
  std::string output;
  bool json = false;
  bool csv = false;
  std::string html;  // a report in the style of check --html; empty: none
};

class MergeCommand {
 public:
  MergeCommand(bool quiet, bool overwrite) : quiet_(quiet), overwrite_(overwrite) {}
  int run(const MergeOptions& o);

 private:
  bool quiet_;
  bool overwrite_;
};

}  // namespace kotessel::cli
