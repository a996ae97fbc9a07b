// `kotessel probe FILE...`: whether each file is a raw DV file, as the server tells.
#pragma once

#include "Command.h"
#include "CommandOptions.h"

namespace kotessel::cli {

class ProbeCommand : public Command {
 public:
  explicit ProbeCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  FileNames files_;
};

}  // namespace kotessel::cli
