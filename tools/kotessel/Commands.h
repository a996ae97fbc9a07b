// The CLI's commands. Each returns the process exit code; failures throw ServerError or
// std::runtime_error with one line that names the file. Every output goes through OutputFile.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TimeSyntax.h"

namespace kotessel::cli {
class InputList;
}

namespace kotessel::cli {

// An option's value that cannot be read: exit code 2, as for the command line's own errors.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DemoOptions {
  std::string output;
  double seconds = 10.0;
  bool ntsc = false;
  bool wide = false;
  int rate = 48000;
};

struct AudioOptions {
  std::string input;
  std::string output;
  std::optional<TimeSpec> start;
  std::optional<TimeSpec> duration;
  int block = 4800;
};

struct FramesOptions {
  std::string input;
  std::string outputDir;
  std::optional<TimeSpec> start;
  std::optional<long long> count;
  std::string format = "png";
  bool strict = false;
};

struct CopyOptions {
  std::string input;
  std::string output;
  std::optional<TimeSpec> start;
  std::optional<long long> count;
};

struct EncodeOptions {
  std::vector<std::string> inputs;
  std::string output;
  bool ntsc = false;
  bool wide = false;
  std::string audio;     // WAV put into the frames; empty: no sound
  std::string timecode;  // of the first frame; empty: 00:00:00:00
  std::string date;      // recording date and time of the first frame; empty: now
};

// What starts a recording in `scenes` and `split`.
struct SceneOptions {
  std::vector<std::string> splitOn;   // date, start, timecode, format; empty: all of them
  std::optional<TimeSpec> tolerance;  // of the timecode; empty: one second
};

struct ScenesOptions {
  bool json = false;
  SceneOptions scene;
};

struct SplitOptions {
  std::string input;
  std::string outputDir;
  std::string name;  // template of the file names; empty: by date
  SceneOptions scene;
};

class Commands {
 public:
  Commands(bool quiet, bool overwrite) : quiet_(quiet), overwrite_(overwrite) {}

  // --reset: a damaged registry store is moved aside first.
  int registerAll(bool unregister, bool reset = false);
  int demo(const DemoOptions& o);
  // Many files: a failure is named and the rest still done (exit 1); JSON is an array for many.
  int probe(const InputList& files);
  int info(const InputList& files, bool json);
  int audio(const AudioOptions& o);
  int frames(const FramesOptions& o);
  int copy(const CopyOptions& o);
  int encode(const EncodeOptions& o);
  int scenes(const InputList& files, const ScenesOptions& o);
  int split(const SplitOptions& o);

 private:
  bool quiet_;
  bool overwrite_;  // -y: an existing output may be replaced
};

}  // namespace kotessel::cli
