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

std::vector<std::unique_ptr<Command>> commandTable(const GlobalOptions& global) {
  std::vector<std::unique_ptr<Command>> table;
  table.push_back(std::make_unique<RegisterCommand>(global, false));
  table.push_back(std::make_unique<RegisterCommand>(global, true));
  table.push_back(std::make_unique<DemoCommand>(global));
  table.push_back(std::make_unique<ProbeCommand>(global));
  table.push_back(std::make_unique<InfoCommand>(global));
  table.push_back(std::make_unique<AudioCommand>(global));
  table.push_back(std::make_unique<FramesCommand>(global));
  table.push_back(std::make_unique<CopyCommand>(global));
  table.push_back(std::make_unique<EncodeCommand>(global));
  table.push_back(std::make_unique<ScenesCommand>(global));
  table.push_back(std::make_unique<SplitCommand>(global));
  table.push_back(std::make_unique<CheckCommand>(global));
  table.push_back(std::make_unique<MergeCommand>(global));
  return table;
}

}  // namespace kotessel::cli
