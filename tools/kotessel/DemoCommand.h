// `kotessel demo OUT`: a sample clip from the synthesiser, a moving test picture and a tone.
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct DemoOptions;

class DemoCommand : public Command {
 public:
  DemoCommand(CLI::App& app, const GlobalOptions& global);
  ~DemoCommand() override;
  int run() override;

 private:
  std::unique_ptr<DemoOptions> o_;
};

}  // namespace kotessel::cli
