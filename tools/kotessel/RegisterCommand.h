// `kotessel register` and `kotessel unregister`: the modules in the runtime's registry.
#pragma once

#include "Command.h"

namespace kotessel::cli {

class RegisterCommand : public Command {
 public:
  RegisterCommand(CLI::App& app, const GlobalOptions& global, bool unregister);
  bool usesServer() const override { return false; }
  int run() override;

 private:
  bool unregister_;
  bool reset_ = false;  // a damaged registry store is moved aside first
};

}  // namespace kotessel::cli
