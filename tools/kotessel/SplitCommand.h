// `kotessel split FILE -o DIR`: each recording into a DV file of its own, named by its date.
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct SplitOptions;

class SplitCommand : public Command {
 public:
  SplitCommand(CLI::App& app, const GlobalOptions& global);
  ~SplitCommand() override;
  int run() override;

 private:
  std::unique_ptr<SplitOptions> o_;
};

}  // namespace kotessel::cli
