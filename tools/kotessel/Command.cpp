#include "Command.h"

#include <CLI/CLI.hpp>

#include "CommandOptions.h"

namespace kotessel::cli {

Command::Command(CLI::App& app, const char* name, const char* help, const GlobalOptions& global)
    : name_(name), global_(global), options_(std::make_unique<CommandOptions>(app.add_subcommand(name, help))) {}

Command::~Command() = default;

bool Command::parsed() const { return options_->app()->parsed(); }

bool Command::readTimes() { return options_->readTimes(); }

}  // namespace kotessel::cli
