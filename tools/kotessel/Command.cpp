#include "Command.h"

#include <CLI/CLI.hpp>

#include "CommandOptions.h"

namespace kotessel::cli {

Command::Command(const char* name, const char* help, const GlobalOptions& global)
    : name_(name), help_(help), global_(global) {}

Command::~Command() = default;

void Command::declare(CLI::App& app) {
  options_ = std::make_unique<CommandOptions>(app.add_subcommand(name_, help_));
  addOptions(*options_);
}

bool Command::parsed() const { return options_ && options_->app()->parsed(); }

bool Command::readTimes() { return options_->readTimes(); }

}  // namespace kotessel::cli
