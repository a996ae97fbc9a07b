/*
 * Converts text between UTF-16 and UTF-8 and folds and compares UTF-16 by code unit; the one thing
 * kept between calls is a locale handle. Both UTF-8 readers rely on decodeUtf8 for strict decoding
 * and part ways on bad bytes: fromUtf8 replaces them for good, while fileNameToWide keeps each one
 * as a lone surrogate. fileNameFromWide undoes that and then runs fileNameToWide over its own
 * result as a check, so those two must change together.
 */
#include "Unicode.h"

#include <locale.h>
#include <wctype.h>

namespace kocom::detail {

size_t wideLength(const char16_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// On false, `out` holds the text converted before the bad unit, so callers must not use it.
bool toUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      // Joins a surrogate pair and steps over its low half. D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

namespace {

// The continuation bytes a lead byte announces; -1 for a byte that leads nothing.
int continuationsOf(unsigned char b) {
  if (b < 0x80) return 0;
  if ((b & 0xE0) == 0xC0) return 1;
  if ((b & 0xF0) == 0xE0) return 2;
  if ((b & 0xF8) == 0xF0) return 3;
  return -1;
}

// The valid UTF-8 sequence at the front of `s`: its length, with its code point in c; 0 if none.
size_t decodeUtf8(std::string_view s, char32_t& c) {
  if (s.empty()) return 0;
  const unsigned char b = static_cast<unsigned char>(s[0]);
  const int extra = continuationsOf(b);
  if (extra < 0 || s.size() < static_cast<size_t>(extra) + 1) return 0;
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes.
  c = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF would decode to 0x2F, below 0x80. Without it two
  // byte strings could give the same text.
  if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return static_cast<size_t>(extra) + 1;
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

}  // namespace

std::u16string fromUtf8(std::string_view in) {
  std::u16string out;
  // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {  // ASCII, most of what a store holds: a run at once
      size_t end = i + 1;
      while (end < in.size() && static_cast<unsigned char>(in[end]) < 0x80) ++end;
      out.append(in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
      continue;
    }
    char32_t c = 0;
    const size_t len = decodeUtf8(in.substr(i), c);
    if (len > 0) {
      appendUtf16(out, c);
      i += len;
      continue;
    }
    // One U+FFFD for the lead byte and the continuation bytes it took with it.
    out += u'\uFFFD';
    // E2 82 41 becomes one U+FFFD and then 'A': the skip stops at the first byte that is no
    // continuation. It is at least one, so the loop always advances.
    const int extra = continuationsOf(static_cast<unsigned char>(in[i]));
    size_t skip = 1;
    while (static_cast<int>(skip) <= extra && i + skip < in.size() &&
           (static_cast<unsigned char>(in[i + skip]) & 0xC0) == 0x80)
      ++skip;
    i += skip;
  }
  return out;
}

size_t validUtf8Sequence(std::string_view s) {
  char32_t c = 0;
  return decodeUtf8(s, c);
}

std::u16string fileNameToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t c = 0;
    const size_t len = decodeUtf8(bytes.substr(i), c);
    if (len == 0) {
      // ASCII always decodes, so a byte that gets here is 0x80 or higher and lands in
      // U+DC80..U+DCFF.
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    appendUtf16(out, c);
    i += len;
  }
  return out;
}

bool fileNameFromWide(std::u16string_view wide, std::string& bytes) {
  bytes.clear();
  bytes.reserve(wide.size());
  std::string piece;
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (c >= 0xDC80 && c <= 0xDCFF) {
      bytes += static_cast<char>(c - 0xDC00);
      continue;
    }
    size_t n = 1;
    // A true pair is taken whole, so its low half is never mistaken for an escaped byte. Any other
    // lone surrogate goes to toUtf8 alone and fails there.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) n = 2;
    if (!toUtf8(wide.substr(i, n), piece)) return false;
    bytes += piece;
    i += n - 1;
  }
  // Escaped bytes that spell valid UTF-8 would name the file of that text: refused.
  return fileNameToWide(bytes) == wide;
}

namespace {
locale_t unicodeLocale() {
  // Created once, on first use, and kept for the life of the process; null if the locale is not
  // installed.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}
}  // namespace

char16_t foldCase(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  locale_t loc = unicodeLocale();
  if (!loc) return c;
  wint_t up = towupper_l(static_cast<wint_t>(c), loc);
  return up <= 0xFFFF ? static_cast<char16_t>(up) : c;
}

std::u16string foldCase(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = foldCase(c);
  return out;
}

int compareOrdinal(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The order is that of the upper-case forms, so '_' (0x5F) sorts after 'a', which folds to 0x41.
int compareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = foldCase(a[i]), y = foldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool equalNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && compareNoCase(a, b) == 0;
}

}  // namespace kocom::detail
