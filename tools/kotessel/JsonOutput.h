// JSON on standard output with the file name written as its bytes say (the JSON library has no
// way to write a lone surrogate).
#pragma once

#include <string>

#include "MetaReport.h"

namespace kotessel::cli {

// The file name as a JSON string: UTF-8, a byte of the name that is not written as its lone
// surrogate, so the name survives the round trip.
std::string jsonFileName(const std::string& file);
// Prints `j`, whose first key is "file", with the name written by jsonFileName.
void printJson(Json j, const std::string& file);

}  // namespace kotessel::cli
