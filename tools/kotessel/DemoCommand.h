// `kotessel demo OUT`: a sample clip from the synthesiser, a moving test picture and a tone.
#pragma once

#include <string>

#include "Command.h"

namespace kotessel::cli {

struct DemoOptions {
  std::string output;
  double seconds = 10.0;
  bool ntsc = false;
  bool wide = false;
  int rate = 48000;
};

class DemoCommand : public Command {
 public:
  explicit DemoCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  DemoOptions o_;
};

}  // namespace kotessel::cli
