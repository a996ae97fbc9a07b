// A command's options on the command line (its CLI11 subcommand), the kinds several commands share
// written once here. Times are kept as text and read once the whole command line is parsed.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <vector>

#include "InputList.h"
#include "TimeSyntax.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kotessel::cli {

struct FrameRange;
struct SceneOptions;

// The files of a command that takes many: names, patterns the shell left alone, --files-from.
struct FileNames {
  std::vector<std::string> names;
  std::string filesFrom;

  // Throws UsageError when no file is named.
  InputList list() const;
};

class CommandOptions {
 public:
  explicit CommandOptions(CLI::App* app) : app_(app) {}
  CLI::App* app() const { return app_; }

  // FILE... and --files-from.
  void files(FileNames& files,
             const char* help = "DV files, - for standard input (patterns such as '*.dv' are expanded)");
  // FILE, one DV file, and -o,--output; both required.
  void inputAndOutput(std::string& input, std::string& output, const char* outputHelp);
  // -o,--output, required.
  void output(std::string& file, const char* help);
  // INPUT..., required, and -o,--output, the DV file to write.
  void inputsAndOutput(std::vector<std::string>& inputs, const char* inputsHelp, std::string& output);
  // A time in TimeSyntax, read by readTimes.
  void time(const char* name, const char* help, std::optional<TimeSpec>& target);
  void start(std::optional<TimeSpec>& target);
  // --start, and --count (not negative).
  void range(FrameRange& range, const char* countHelp);
  void json(bool& flag, const char* help = "Print one JSON object (an array of them for many files)");
  // The markers that start a recording, and how far the timecode may stray before it starts one.
  void scene(SceneOptions& scene);

  // Reads the times given; false, said on standard error, for one that cannot be read.
  bool readTimes();

 private:
  struct TimeOption {
    std::string text;  // as given
    std::optional<TimeSpec>* target;
    CLI::Option* option;
  };

  CLI::App* app_;
  std::list<TimeOption> times_;  // stable addresses: CLI11 keeps a reference to each text
};

}  // namespace kotessel::cli
