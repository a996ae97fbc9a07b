// The inputs of a command that takes many files (info, scenes, probe, check): names as given,
// patterns the shell passed on unexpanded (quoted, or from a shell that does not expand), and a
// list read from a file or standard input (--files-from, one name a line).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kotessel::cli {

class InputList {
 public:
  // `names` as on the command line; `filesFrom` the list's file, "-" for standard input, empty
  // for none. Throws UsageError for a list that cannot be read, or standard input asked for both
  // as the list and as an input.
  InputList(const std::vector<std::string>& names, const std::string& filesFrom);

  const std::vector<std::string>& files() const { return files_; }
  // More than one name, a pattern or a list: the caller reports as for many files (a JSON array).
  bool many() const { return many_; }

  // Runs `each` on every file: a failure is named on standard error and the others are still done;
  // 1 when any failed (a UsageError stops at once). `each` returns its JSON text, or empty when it
  // printed text; the JSON is printed as one object, or an array of them for many files.
  int forEach(const std::function<std::string(const std::string& file)>& each) const;

  // The names a pattern matches, sorted; the pattern itself when it matches nothing (so the
  // error names it) or is no pattern, or names a file that exists as written.
  static std::vector<std::string> expand(const std::string& pattern);

 private:
  std::vector<std::string> files_;
  bool many_ = false;
};

}  // namespace kotessel::cli
