// `kotessel frames FILE -o DIR`: pictures of the frames (PNG or PPM), named by frame index.
#pragma once

#include <memory>

#include "Command.h"

namespace kotessel::cli {

struct FramesOptions;

class FramesCommand : public Command {
 public:
  FramesCommand(CLI::App& app, const GlobalOptions& global);
  ~FramesCommand() override;
  int run() override;

 private:
  std::unique_ptr<FramesOptions> o_;
};

}  // namespace kotessel::cli
