// The table of the CLI's commands, in the order --help lists them: a command is one row, declared
// on the command line as it is made.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Command.h"

namespace kotessel::cli {

// The commands' names, in the table's order.
std::vector<std::string_view> commandNames();

// The commands declared on `app`: only the one named `only` when it names one (declaring every
// command's options was a tenth of the start of a command), otherwise all of them, for --help.
std::vector<std::unique_ptr<Command>> commandTable(CLI::App& app, const GlobalOptions& global,
                                                   std::string_view only = {});

}  // namespace kotessel::cli
