// The whole content of a file, for tests that compare what was written byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kotest {

// Empty when the file cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace kotest
