// `kotessel probe FILE...`: whether each file is a raw DV file, as the server tells.
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct ProbeOptions;

class ProbeCommand : public Command {
 public:
  ProbeCommand(CLI::App& app, const GlobalOptions& global);
  ~ProbeCommand() override;
  int run() override;

 private:
  std::unique_ptr<ProbeOptions> o_;
};

}  // namespace kotessel::cli
