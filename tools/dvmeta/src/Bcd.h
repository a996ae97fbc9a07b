// Binary-coded decimal digits of DV packs.
#pragma once

#include <cstdint>
#include <optional>

namespace dvmeta {

// Two BCD digits (tens in the high nibble, already masked to its field); nothing when either
// nibble is not a decimal digit.
inline std::optional<int> FromBcd(uint8_t v) {
  const int tens = v >> 4, units = v & 0x0F;
  if (tens > 9 || units > 9) return std::nullopt;
  return tens * 10 + units;
}

inline uint8_t ToBcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace dvmeta
