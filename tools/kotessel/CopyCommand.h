// `kotessel copy IN OUT`: DV frames copied as stored into a new DV file.
#pragma once

#include <optional>
#include <string>

#include "TimeSyntax.h"
#include "Command.h"

namespace kotessel::cli {

struct CopyOptions {
  std::string input;
  std::string output;
  std::optional<TimeSpec> start;
  std::optional<long long> count;
};

class CopyCommand : public Command {
 public:
  explicit CopyCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  CopyOptions o_;
};

}  // namespace kotessel::cli
