#include "CommandTable.h"

#include "AudioCommand.h"
#include "CheckCommand.h"
#include "CopyCommand.h"
#include "DemoCommand.h"
#include "EncodeCommand.h"
#include "FramesCommand.h"
#include "InfoCommand.h"
#include "MergeCommand.h"
#include "ProbeCommand.h"
#include "RegisterCommand.h"
#include "ScenesCommand.h"
#include "SplitCommand.h"

namespace kotessel::cli {

std::vector<std::unique_ptr<Command>> commandTable(CLI::App& app, const GlobalOptions& global) {
  std::vector<std::unique_ptr<Command>> table;
  table.push_back(std::make_unique<RegisterCommand>(app, global, false));
  table.push_back(std::make_unique<RegisterCommand>(app, global, true));
  table.push_back(std::make_unique<DemoCommand>(app, global));
  table.push_back(std::make_unique<ProbeCommand>(app, global));
  table.push_back(std::make_unique<InfoCommand>(app, global));
  table.push_back(std::make_unique<AudioCommand>(app, global));
  table.push_back(std::make_unique<FramesCommand>(app, global));
  table.push_back(std::make_unique<CopyCommand>(app, global));
  table.push_back(std::make_unique<EncodeCommand>(app, global));
  table.push_back(std::make_unique<ScenesCommand>(app, global));
  table.push_back(std::make_unique<SplitCommand>(app, global));
  table.push_back(std::make_unique<CheckCommand>(app, global));
  table.push_back(std::make_unique<MergeCommand>(app, global));
  return table;
}

}  // namespace kotessel::cli
