// `kotessel split FILE -o DIR`: each recording into a DV file of its own, named by its date.
#pragma once

#include <string>

#include "SceneOptions.h"
#include "Command.h"

namespace kotessel::cli {

struct SplitOptions {
  std::string input;
  std::string outputDir;
  std::string name;  // template of the file names; empty: by date
  SceneOptions scene;
};

class SplitCommand : public Command {
 public:
  explicit SplitCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  SplitOptions o_;
};

}  // namespace kotessel::cli
