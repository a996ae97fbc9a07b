// A private folder for the targets that need files, on a memory file system when there is one:
// the registry's saves sync their file, which costs milliseconds on a disk.
#pragma once

#include <cstdint>
#include <string>

namespace kotessel::fuzz {

class FuzzScratch {
 public:
  static FuzzScratch& instance();
  const std::string& folder() const { return folder_; }
  // Writes the bytes to a fresh file that then takes `name`'s place, so readers that cache by
  // file identity see a new file every time.
  std::string replace(const char* name, const uint8_t* data, size_t size) const;

 private:
  FuzzScratch();
  std::string folder_;
};

// UTF-16 of UTF-8 bytes through the runtime's own conversion (invalid bytes as it maps them).
std::u16string Widen(const uint8_t* data, size_t size);

}  // namespace kotessel::fuzz
