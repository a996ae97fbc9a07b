// kotessel: read, inspect, convert and write raw DV files through the KoTessel server.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "Command.h"
#include "CommandTable.h"
#include "OutputFile.h"
#include "ServerClient.h"
#include "StderrCapture.h"
#include "UsageError.h"
#include "Wording.h"

using namespace kotessel::cli;

namespace {

// What could not be printed is a failure: a full device or a closed pipe.
bool printed(std::FILE* out) {
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  std::fprintf(stderr, "kotessel: standard output: %s\n", std::strerror(errno ? errno : EIO));
  return false;
}

// The first word that is no option is the command (null: none).
const char* commandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') return argv[i];
  return nullptr;
}

// Whether --help or --version comes before the command: they speak of every command.
bool helpFirst(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0 ||
        std::strcmp(argv[i], "--version") == 0)
      return true;
  return false;
}

// A word that names no command is said as such (2).
int refuseUnknownCommand(const char* word) {
  std::vector<std::string> names;
  for (const auto name : commandNames()) names.emplace_back(name);
  if (word == nullptr || std::find(names.begin(), names.end(), word) != names.end()) return 0;
  const std::string closest = closestWord(word, names);
  std::fprintf(stderr, "kotessel: %s: no such command%s; kotessel --help lists them\n", word,
               closest.empty() ? "" : (" (did you mean " + closest + "?)").c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must turn into a write error, not a killed process.
  std::signal(SIGXFSZ, SIG_IGN);
  OutputFile::installSignalHandlers();

  CLI::App app{"Reads, inspects, converts and writes raw DV files through the KoTessel server."};
  app.require_subcommand(1);
  app.fallthrough();  // --quiet is accepted after the command too
  GlobalOptions global;
  app.add_flag("-q,--quiet", global.quiet, "No progress bar, and the libraries' lines dropped");
  app.add_flag("-v,--verbose", global.verbose, "The libraries' lines (libdv, libavcodec) as they come, not summed up");
  app.add_flag("-y,--overwrite", global.overwrite, "Replace an output file that exists");
  app.set_version_flag("--version", "kotessel " KOTESSEL_VERSION);
  const char* word = commandWord(argc, argv);
  if (const int rc = refuseUnknownCommand(word)) return rc;
  const auto table = commandTable(app, global, word && !helpFirst(argc, argv) ? word : "");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (app.exit(e) != 0) return 2;
    // --help and --version go to std::cout: a full device is a failure there too.
    std::cout.flush();
    if (!std::cout) {
      std::fprintf(stderr, "kotessel: standard output: %s\n", std::strerror(errno ? errno : EIO));
      return 1;
    }
    return 0;
  }
  const auto named = std::find_if(table.begin(), table.end(), [](const auto& c) { return c->parsed(); });
  if (named == table.end()) return 2;  // CLI11 requires one
  Command& command = **named;
  if (!command.readTimes()) return 2;

  // Declared before anything prints, so every way out of main passes on the summary.
  StderrCapture capture(global.quiet     ? StderrCapture::Mode::Quiet
                        : global.verbose ? StderrCapture::Mode::Verbose
                                         : StderrCapture::Mode::Summarise);
  int rc = 0;
  try {
    if (command.usesServer()) ServerClient::ensureRegistered();
    rc = command.run();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kotessel: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kotessel: %s\n", e.what());
    return 1;
  }
  return printed(stdout) ? rc : 1;
}
