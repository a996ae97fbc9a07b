#include "InputList.h"

#include <glob.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "Commands.h"

namespace kotessel::cli {

std::vector<std::string> InputList::expand(const std::string& pattern) {
  struct stat st;
  if (pattern.find_first_of("*?[") == std::string::npos || ::lstat(pattern.c_str(), &st) == 0) return {pattern};
  glob_t found{};
  std::vector<std::string> names;
  if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
    for (size_t i = 0; i < found.gl_pathc; ++i) names.emplace_back(found.gl_pathv[i]);
  ::globfree(&found);
  if (names.empty()) names.push_back(pattern);
  return names;
}

InputList::InputList(const std::vector<std::string>& names, const std::string& filesFrom) {
  many_ = names.size() > 1 || !filesFrom.empty();
  for (const auto& name : names) {
    if (name == "-" && filesFrom == "-")
      throw UsageError("--files-from -: standard input cannot be both the list and an input");
    const std::vector<std::string> matched = name == "-" ? std::vector<std::string>{name} : expand(name);
    if (matched.size() != 1 || matched[0] != name) many_ = true;
    files_.insert(files_.end(), matched.begin(), matched.end());
  }
  if (filesFrom.empty()) return;
  std::ifstream file;
  if (filesFrom != "-") {
    file.open(filesFrom, std::ios::binary);
    if (!file) throw UsageError("--files-from " + filesFrom + ": " + std::strerror(errno));
  }
  std::istream& in = filesFrom == "-" ? std::cin : file;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) files_.push_back(line);
  }
  if (in.bad()) throw UsageError("--files-from " + filesFrom + ": cannot be read");
}

}  // namespace kotessel::cli
