// Finding a named section of an ELF file from its section headers, without loading the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kocom::detail {

// Reads size bytes at offset of the file into out; false when they are not all there.
using ElfReadFn = std::function<bool(uint64_t offset, size_t size, void* out)>;

// The bytes of the section called `name` (ELF32 or ELF64, little-endian), at most maxSize of
// them. False for anything that is no such file, has no such section, or is damaged: every
// offset and size is checked against what read can deliver.
bool ReadElfSection(const ElfReadFn& read, const char* name, size_t maxSize, std::vector<uint8_t>& out);
// The same over a whole file held in memory.
bool ReadElfSection(const uint8_t* file, size_t size, const char* name, size_t maxSize, std::vector<uint8_t>& out);
// The same from a file on disk, read with pread and never mapped.
bool ReadElfSection(const std::string& path, const char* name, size_t maxSize, std::vector<uint8_t>& out);

}  // namespace kocom::detail
