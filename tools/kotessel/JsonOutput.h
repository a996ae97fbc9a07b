// JSON text with file names written as their bytes say (jsonFileName: the JSON
// library has no way to write a lone surrogate).
#pragma once

#include <string>
#include <vector>

#include "MetaReport.h"

namespace kotessel::cli {

// What to put in `j` where file name i of jsonText's `names` goes.
std::string jsonNameMark(size_t i);
// `j`, whose first key is "file", as text with the names written by jsonFileName: `file` as the
// value of "file", names[i] wherever jsonNameMark(i) stands.
std::string jsonText(Json j, const std::string& file, const std::vector<std::string>& names = {});

}  // namespace kotessel::cli
