// `kotessel frames FILE -o DIR`: pictures of the frames (PNG or PPM), named by frame index.
#pragma once

#include <optional>
#include <string>

#include "TimeSyntax.h"
#include "Command.h"

namespace kotessel::cli {

struct FramesOptions {
  std::string input;
  std::string outputDir;
  std::optional<TimeSpec> start;
  std::optional<long long> count;
  std::string format = "png";
  bool strict = false;
};

class FramesCommand : public Command {
 public:
  explicit FramesCommand(const GlobalOptions& global);
  int run() override;

 protected:
  void addOptions(CommandOptions& options) override;

 private:
  FramesOptions o_;
};

}  // namespace kotessel::cli
