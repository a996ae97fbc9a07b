// One command of the CLI: its name and help, the options it declares, and what runs it. Each
// command is a class of its own; the table of them is CommandTable, and a command is declared
// (its options on the command line) when it is made. A command's run returns the
// process exit code; failures throw ServerError or std::runtime_error with one line that names the
// file, and every output goes through OutputFile.
#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace kotessel::cli {

class CommandOptions;

// The options before the command (and after it): they hold for every command.
struct GlobalOptions {
  bool quiet = false;
  bool verbose = false;
  bool overwrite = false;  // -y: an existing output may be replaced
};

class Command {
 public:
  virtual ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const char* name() const { return name_; }
  // The command line named this command.
  bool parsed() const;
  // Reads the times given to the command's options; false, said on standard error, for one that
  // cannot be read.
  bool readTimes();
  // register and unregister work before the modules are registered; the others need them.
  virtual bool usesServer() const { return true; }
  virtual int run() = 0;

 protected:
  // Adds the command to `app`; the command's constructor then declares its options on options().
  // `global` is read when the command runs, once the command line has been parsed.
  Command(CLI::App& app, const char* name, const char* help, const GlobalOptions& global);
  CommandOptions& options() { return *options_; }
  bool quiet() const { return global_.quiet; }
  bool overwrite() const { return global_.overwrite; }

 private:
  const char* name_;
  const GlobalOptions& global_;
  std::unique_ptr<CommandOptions> options_;
};

}  // namespace kotessel::cli
