// A module's resource directory (format in tools/idlc/resgen.py), parsed from its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kocom/resource.h"

namespace kocom::detail {

class ResourceDirectory {
 public:
  // The most a directory may hold: module resources are type libraries, scripts and strings.
  static constexpr size_t kMaxSize = 64u << 20;

  // A directory over bytes that outlive it (a loaded module's own); null when they are damaged.
  static std::unique_ptr<ResourceDirectory> Over(const uint8_t* data, size_t size);
  // A directory over its own copy of the bytes (a module file read as data).
  static std::unique_ptr<ResourceDirectory> Own(std::vector<uint8_t> bytes);
  // The size a directory at data says it has (its header is 16 bytes); 0 when it is none.
  static size_t DeclaredSize(const uint8_t* header);

  const std::vector<KoResourceEntry>& entries() const { return entries_; }

 private:
  bool parse(const uint8_t* data, size_t size);

  std::vector<uint8_t> bytes_;
  std::vector<KoResourceEntry> entries_;
};

}  // namespace kocom::detail
