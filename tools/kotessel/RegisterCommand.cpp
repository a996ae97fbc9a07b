#include "RegisterCommand.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "CommandOptions.h"
#include "ServerClient.h"

namespace kotessel::cli {

RegisterCommand::RegisterCommand(CLI::App& app, const GlobalOptions& global, bool unregister)
    : Command(app, unregister ? "unregister" : "register",
              unregister ? "Unregister KoFramework.so and KoTessel.so" : "Register KoFramework.so and KoTessel.so",
              global),
      unregister_(unregister) {
  if (!unregister)
    options().app()->add_flag("--reset", reset_,
                              "Move a damaged registry store aside (it is kept) and register afresh");
}

int RegisterCommand::run() {
  if (reset_) {
    const std::string aside = ServerClient::moveDamagedStoreAside();
    if (!aside.empty()) std::fprintf(stderr, "kotessel: the damaged registry store is kept as %s\n", aside.c_str());
  }
  const std::vector<std::string> done = ServerClient::registerModules(unregister_);
  if (quiet()) return 0;
  if (done.empty()) {
    std::printf("KoFramework.so and KoTessel.so were not registered; nothing to do\n");
    return 0;
  }
  std::string names;
  for (const auto& name : done) names += (names.empty() ? "" : " and ") + name;
  std::printf("%s %s\n", unregister_ ? "unregistered" : "registered", names.c_str());
  return 0;
}

}  // namespace kotessel::cli
