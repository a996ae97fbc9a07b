#include "InputList.h"

#include <glob.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "UsageError.h"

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

int InputList::forEach(const std::function<std::string(const std::string& file)>& each) const {
  int rc = 0;
  std::vector<std::string> json;
  for (const auto& file : files_) {
    try {
      std::string text = each(file);
      if (!text.empty()) json.push_back(std::move(text));
    } catch (const UsageError&) {
      throw;
    } catch (const std::exception& e) {
      std::fflush(stdout);  // the blocks before it first
      std::fprintf(stderr, "kotessel: %s\n", e.what());
      rc = 1;
    }
  }
  if (many_ && !json.empty()) {
    std::string all = "[\n";
    for (size_t i = 0; i < json.size(); ++i) all += json[i] + (i + 1 < json.size() ? ",\n" : "\n");
    std::printf("%s]\n", all.c_str());
  } else if (json.size() == 1) {
    std::printf("%s\n", json[0].c_str());
  }
  return rc;
}

}  // namespace kotessel::cli
