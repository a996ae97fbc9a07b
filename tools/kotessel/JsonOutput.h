// JSON on standard output with file names written as their bytes say (jsonFileName: the JSON
// library has no way to write a lone surrogate).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "MetaReport.h"

namespace kotessel::cli {

// What to put in `j` where file name i of printJson's `names` goes.
std::string jsonNameMark(size_t i);
// Prints `j`, whose first key is "file", with the names written by jsonFileName: `file` as the
// value of "file", names[i] wherever jsonNameMark(i) stands.
void printJson(Json j, const std::string& file, const std::vector<std::string>& names = {}, FILE* to = stdout);
// The text printJson prints, without the newline.
std::string jsonText(Json j, const std::string& file, const std::vector<std::string>& names = {});

}  // namespace kotessel::cli
