#include "ResourceDirectory.h"

#include <cstring>

namespace kocom::detail {
namespace {

constexpr uint32_t kNamed = 0x80000000u;
constexpr size_t kHeaderSize = 16, kEntrySize = 24;

uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// An integer id, or a NUL-terminated UTF-16 name inside the directory at an even offset.
bool Id(const uint8_t* data, size_t size, uint32_t ref, LPCWSTR& out) {
  if (!(ref & kNamed)) {
    if (ref > 0xFFFF) return false;
    out = MAKEINTRESOURCEW(ref);
    return true;
  }
  size_t offset = ref & ~kNamed;
  if (offset < kHeaderSize || offset >= size || offset % 2) return false;
  for (size_t i = offset; i + 1 < size; i += 2) {
    if (data[i] == 0 && data[i + 1] == 0) {
      if (i == offset) return false;  // an empty name
      out = reinterpret_cast<LPCWSTR>(data + offset);
      return true;
    }
  }
  return false;
}

}  // namespace

size_t ResourceDirectory::DeclaredSize(const uint8_t* header) {
  if (std::memcmp(header, "KORS", 4) != 0 || u32(header + 4) != 1) return 0;
  return u32(header + 12);
}

std::unique_ptr<ResourceDirectory> ResourceDirectory::Over(const uint8_t* data, size_t size) {
  auto d = std::make_unique<ResourceDirectory>();
  return d->parse(data, size) ? std::move(d) : nullptr;
}

std::unique_ptr<ResourceDirectory> ResourceDirectory::Own(std::vector<uint8_t> bytes) {
  auto d = std::make_unique<ResourceDirectory>();
  d->bytes_ = std::move(bytes);
  return d->parse(d->bytes_.data(), d->bytes_.size()) ? std::move(d) : nullptr;
}

bool ResourceDirectory::parse(const uint8_t* data, size_t size) {
  // Names are read as UTF-16 in place: they must be aligned for it.
  if (!data || size < kHeaderSize || size > kMaxSize || reinterpret_cast<uintptr_t>(data) % 2) return false;
  const size_t declared = DeclaredSize(data);
  // A section may be padded past the directory, never cut short of it.
  if (declared < kHeaderSize || declared > size) return false;
  size = declared;
  const size_t count = u32(data + 8);
  if (count > (size - kHeaderSize) / kEntrySize) return false;
  entries_.clear();
  entries_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = data + kHeaderSize + i * kEntrySize;
    KoResourceEntry entry{};
    const uint32_t language = u32(e + 8), offset = u32(e + 12), length = u32(e + 16);
    if (!Id(data, size, u32(e), entry.type) || !Id(data, size, u32(e + 4), entry.name) || language > 0xFFFF)
      return false;
    // The data and the two zero bytes after it, so text is always terminated.
    if (offset < kHeaderSize || offset % 2 || offset > size || size - offset < size_t(length) + 2) return false;
    if (data[offset + length] != 0 || data[offset + length + 1] != 0) return false;
    entry.language = WORD(language);
    entry.data = data + offset;
    entry.size = length;
    entries_.push_back(entry);
  }
  return true;
}

}  // namespace kocom::detail
