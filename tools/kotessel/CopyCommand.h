// `kotessel copy IN OUT`: DV frames copied as stored into a new DV file.
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct CopyOptions;

class CopyCommand : public Command {
 public:
  CopyCommand(CLI::App& app, const GlobalOptions& global);
  ~CopyCommand() override;
  int run() override;

 private:
  std::unique_ptr<CopyOptions> o_;
};

}  // namespace kotessel::cli
