/*
 * Turns UTF-16 text into UTF-8, and numbers, versions and GUIDs into the text used in registry key
 * names. Registration, lookup and removal all build their key paths from these formatters, so a
 * change in digits or case affects every one of them.
 */
#include "TypeLibPaths.h"

#include <cstdio>

namespace kocom::typelib {

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i skips the
      // low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate names no file
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {
// Widens byte by byte, which is right only for ASCII such as the snprintf output below.
std::u16string Widen(const char* s) {
  std::u16string out;
  for (; *s; ++s) out += char16_t(static_cast<unsigned char>(*s));
  return out;
}
}  // namespace

// Lower case without padding: 1033 becomes "409", 0 becomes "0".
std::u16string Hex(DWORD value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", unsigned(value));
  return Widen(buf);
}

std::u16string VersionKey(WORD major, WORD minor) { return Hex(major) + u"." + Hex(minor); }

std::u16string GuidString(const GUID& g) {
  // The text takes 38 characters plus the null.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return Widen(buf);
}

}  // namespace kocom::typelib
