// Registry form of a GUID, without the runtime: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
#pragma once

#include <string>

#include "kocom/types.h"

namespace kocom::atl {

inline kocom::OleString GuidText(const GUID& g) {
  static const OLECHAR hex[] = OLESTR("0123456789ABCDEF");
  kocom::OleString s;
  // Two braces, four hyphens and 32 digits.
  s.reserve(38);
  auto put = [&](uint64_t v, int digits) {
    // Writes the highest digit first, zero-padded: 0x1A with two digits gives 1, then A.
    for (int i = digits - 1; i >= 0; --i) s.push_back(hex[(v >> (i * 4)) & 0xF]);
  };
  s.push_back(OLESTR('{'));
  put(g.Data1, 8);
  s.push_back(OLESTR('-'));
  put(g.Data2, 4);
  s.push_back(OLESTR('-'));
  put(g.Data3, 4);
  s.push_back(OLESTR('-'));
  // Data4 is written byte by byte in memory order; the first two bytes form the fourth group, the
  // other six the last.
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  s.push_back(OLESTR('-'));
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  s.push_back(OLESTR('}'));
  return s;
}

}  // namespace kocom::atl
