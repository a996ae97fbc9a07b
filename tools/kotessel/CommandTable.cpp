#include "CommandTable.h"

#include <algorithm>
#include <iterator>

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

namespace {

struct Row {
  std::string_view name;  // as the command's class declares it
  std::unique_ptr<Command> (*make)(CLI::App& app, const GlobalOptions& global);
};

template <typename C>
std::unique_ptr<Command> make(CLI::App& app, const GlobalOptions& global) {
  return std::make_unique<C>(app, global);
}

constexpr Row kRows[] = {
    {"register",
     [](CLI::App& app, const GlobalOptions& global) -> std::unique_ptr<Command> {
       return std::make_unique<RegisterCommand>(app, global, false);
     }},
    {"unregister",
     [](CLI::App& app, const GlobalOptions& global) -> std::unique_ptr<Command> {
       return std::make_unique<RegisterCommand>(app, global, true);
     }},
    {"demo", make<DemoCommand>},
    {"probe", make<ProbeCommand>},
    {"info", make<InfoCommand>},
    {"audio", make<AudioCommand>},
    {"frames", make<FramesCommand>},
    {"copy", make<CopyCommand>},
    {"encode", make<EncodeCommand>},
    {"scenes", make<ScenesCommand>},
    {"split", make<SplitCommand>},
    {"check", make<CheckCommand>},
    {"merge", make<MergeCommand>},
};

}  // namespace

std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  for (const Row& row : kRows) names.push_back(row.name);
  return names;
}

std::vector<std::unique_ptr<Command>> commandTable(CLI::App& app, const GlobalOptions& global, std::string_view only) {
  const bool named = std::any_of(std::begin(kRows), std::end(kRows), [&](const Row& r) { return r.name == only; });
  std::vector<std::unique_ptr<Command>> table;
  for (const Row& row : kRows)
    if (!named || row.name == only) table.push_back(row.make(app, global));
  return table;
}

}  // namespace kotessel::cli
