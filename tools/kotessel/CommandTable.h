// The table of the CLI's commands, in the order --help lists them: a command is one row, declared
// on the command line as it is made.
#pragma once

#include <memory>
#include <vector>

#include "Command.h"

namespace kotessel::cli {

std::vector<std::unique_ptr<Command>> commandTable(CLI::App& app, const GlobalOptions& global);

}  // namespace kotessel::cli
