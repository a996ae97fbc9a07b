#include <gtest/gtest.h>

#include <string>

#include "kocom/winbase.h"

namespace {

std::u16string Wide(const std::string& s, DWORD flags = 0) {
  const int n = MultiByteToWideChar(CP_UTF8, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, s.data(), static_cast<int>(s.size()), out.data(), n), n);
  }
  return out;
}

std::string Narrow(const std::u16string& s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  if (n) WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

TEST(CodePages, RoundTripsUtf8AndUtf16) {
  const struct {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"plain.dv", u"plain.dv"},
      {"caf\xC3\xA9/\xE2\x82\xAC", u"caf\u00E9/\u20AC"},
      {"\xF0\x9F\x8E\xAC clip", u"\U0001F3AC clip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Wide(c.utf8), c.utf16);
    EXPECT_EQ(Narrow(c.utf16), c.utf8);
  }
}

TEST(CodePages, SizesTerminatorsAndErrors) {
  // -1: NUL-terminated input, terminator counted.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
  WCHAR small[2];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Bad sequences: replaced, or refused on request.
  EXPECT_EQ(Wide("a\xFF"
                 "b"),
            u"a\uFFFDb");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(Narrow(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace

namespace {

std::u16string FileNameWide(const std::string& s) {
  const int n = KoFileNameToWide(s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n) {
    EXPECT_EQ(KoFileNameToWide(s.data(), static_cast<int>(s.size()), out.data(), n), n);
  }
  return out;
}

// The bytes, or "<refused>" when the conversion fails.
std::string FileNameBytes(const std::u16string& s) {
  const int n = KoFileNameFromWide(s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n == 0) return "<refused>";
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(KoFileNameFromWide(s.data(), static_cast<int>(s.size()), out.data(), n), n);
  return out;
}

TEST(FileNames, EveryByteStringRoundTrips) {
  const struct {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"caf\xC3\xA9.dv", u"caf\u00E9.dv"},                                  // UTF-8 as CP_UTF8 reads it
      {"out\xE9.dv", u"out\xDCE9.dv"},                                      // Latin-1
      {"\xFF\xFE", u"\xDCFF\xDCFE"},                                        // no UTF-8 at all
      {"a\xC3", u"a\xDCC3"},                                                // cut short
      {"\xC0\x80", u"\xDCC0\xDC80"},                                        // overlong
      {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},                              // an encoded surrogate
      {"\xF0\x9F\x8E\xAC\x80", std::u16string(u"\U0001F3AC") + u"\xDC80"},  // valid then stray
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FileNameWide(c.bytes), c.wide);
    EXPECT_EQ(FileNameBytes(c.wide), c.bytes);
  }
  // Every byte pair and a spread of random strings, both ways.
  std::string s(2, '\0');
  for (int a = 1; a < 256; ++a)
    for (int b = 1; b < 256; ++b) {
      s[0] = static_cast<char>(a), s[1] = static_cast<char>(b);
      ASSERT_EQ(FileNameBytes(FileNameWide(s)), s);
    }
  uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    std::string r(1 + i % 13, '\0');
    for (char& ch : r) {
      x = x * 1103515245u + 12345u;
      ch = static_cast<char>(1 + (x >> 16) % 255);
    }
    ASSERT_EQ(FileNameBytes(FileNameWide(r)), r);
  }
}

TEST(FileNames, WideNamesNoByteStringGivesAreRefused) {
  // Escapes that spell valid UTF-8 would reach the file of that text; other lone surrogates map
  // to no byte at all.
  for (const std::u16string& w : {std::u16string(u"\xDCC3\xDCA9"), std::u16string(u"a\xD800"),
                                  std::u16string(u"\xDC41"), std::u16string(u"\xDC7F")}) {
    EXPECT_EQ(FileNameBytes(w), "<refused>");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
  // Ordinary text keeps the ordinary conversion's answer.
  EXPECT_EQ(Wide("out\xE9.dv"), u"out\uFFFD.dv");
}

}  // namespace
