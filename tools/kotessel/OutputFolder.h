// A folder of outputs (frames' pictures, split's recordings).
#pragma once

#include <string>
#include <vector>

namespace kotessel::cli {

// Each of `files` (inside `dir`) is checked as an output of `input` before the folder is created or
// anything written, so a refusal writes nothing. Throws naming the folder.
void prepareFolder(const std::string& dir, const std::vector<std::string>& files, const std::string& input,
                   bool overwrite);

}  // namespace kotessel::cli
