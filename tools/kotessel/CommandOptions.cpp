#include "CommandOptions.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "ClipReader.h"
#include "SceneOptions.h"
#include "UsageError.h"

namespace kotessel::cli {

InputList FileNames::list() const {
  InputList list(names, filesFrom);
  if (list.files().empty()) throw UsageError("no file named (FILE or --files-from)");
  return list;
}

void CommandOptions::files(FileNames& files, const char* help) {
  app_->add_option("FILE", files.names, help);
  app_->add_option("--files-from", files.filesFrom,
                   "Read more file names from this file, one a line (- for standard input)");
}

void CommandOptions::inputAndOutput(std::string& input, std::string& output, const char* outputHelp) {
  app_->add_option("FILE", input, "DV file")->required();
  this->output(output, outputHelp);
}

void CommandOptions::output(std::string& file, const char* help) {
  app_->add_option("-o,--output", file, help)->required();
}

void CommandOptions::inputsAndOutput(std::vector<std::string>& inputs, const char* inputsHelp, std::string& output) {
  app_->add_option("INPUT", inputs, inputsHelp)->required();
  this->output(output, "DV file to write");
}

void CommandOptions::time(const char* name, const char* help, std::optional<TimeSpec>& target) {
  TimeOption& t = times_.emplace_back();
  t.target = &target;
  t.option = app_->add_option(name, t.text, help);
}

void CommandOptions::start(std::optional<TimeSpec>& target) {
  time("--start", "Start time: seconds (2.5), 2.5s, 2500ms, [HH:]MM:SS[.fff], 150f or HH:MM:SS:FF", target);
}

void CommandOptions::range(FrameRange& range, const char* countHelp) {
  start(range.start);
  app_->add_option("--count", range.count, countHelp)->check(CLI::NonNegativeNumber);
}

void CommandOptions::json(bool& flag, const char* help) { app_->add_flag("--json", flag, help); }

void CommandOptions::scene(SceneOptions& scene) {
  app_->add_option("--split-on", scene.splitOn, "Markers that start a recording (default all), comma-separated")
      ->delimiter(',')
      ->check(CLI::IsMember({"date", "start", "timecode", "format"}));
  time("--tolerance", "How far the timecode may step back or jump forward (default 1s)", scene.tolerance);
}

bool CommandOptions::readTimes() {
  for (const auto& t : times_) {
    if (t.option->count() == 0) continue;
    TimeSpec time;
    std::string why;
    if (!parseTime(t.text, time, why)) {
      std::fprintf(stderr, "kotessel: %s %s: %s\n", t.option->get_name().c_str(), t.text.c_str(), why.c_str());
      return false;
    }
    *t.target = time;
  }
  return true;
}

}  // namespace kotessel::cli
