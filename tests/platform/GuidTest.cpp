/*
 * Checks the conversions between GUIDs and their braced text form: exact output, buffer sizes,
 * strings that must be refused and null pointers. Malformed strings go through both parsers, since
 * each has to refuse them with the same error.
 */
#include <gtest/gtest.h>

#include <string>

#include "kocom/kocom.h"

namespace {

// The last eight bytes print as two groups: 0123, then 456789ABCDEF.
constexpr GUID kSample{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(GuidString, FormatsUpperCaseBracedAndRoundTrips) {
  // 38 characters and the terminator make 39; the returned count includes the terminator.
  OLECHAR buf[39];
  ASSERT_EQ(StringFromGUID2(kSample, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0) << "one short of the terminator";

  LPOLESTR s = nullptr;
  ASSERT_EQ(StringFromCLSID(IID_IDispatch, &s), S_OK);
  EXPECT_EQ(std::u16string(s), u"{00020400-0000-0000-C000-000000000046}");
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(s, &back), S_OK);
  EXPECT_EQ(back, IID_IDispatch);
  // StringFromCLSID allocates the text, and the caller frees it.
  CoTaskMemFree(s);

  IID lower{};
  EXPECT_EQ(IIDFromString(u"{12345678-9abc-def0-0123-456789abcdef}", &lower), S_OK);
  EXPECT_EQ(lower, kSample);
}

TEST(GuidString, RejectsMalformedStrings) {
  const char16_t* bad[] = {
      u"12345678-9ABC-DEF0-0123-456789ABCDEF",     // no braces
      u"{12345678-9ABC-DEF0-0123-456789ABCDEF",    // unterminated
      u"{12345678-9ABC-DEF0-0123-456789ABCDEF}x",  // trailing text
      u"{1234567-89ABC-DEF0-0123-456789ABCDEF}",   // misplaced dash
      u"{12345678-9ABC-DEF0-0123-456789ABCDEG}",   // not hex
      u"{12345678-9ABC-DEF0-0123-456789ABCD}",     // short
      u"{12345678+9ABC-DEF0-0123-456789ABCDEF}",  u"{",
  };
  for (const char16_t* s : bad) {
    SCOPED_TRACE(std::string(s, s + std::char_traits<char16_t>::length(s)));
    // Starts out non-null, so that GUID_NULL afterwards shows the call wrote it.
    IID iid = kSample;
    EXPECT_EQ(IIDFromString(s, &iid), CO_E_CLASSSTRING);
    EXPECT_EQ(iid, GUID_NULL) << "out value cleared on failure";
    CLSID clsid = kSample;
    EXPECT_EQ(CLSIDFromString(s, &clsid), CO_E_CLASSSTRING);
  }
}

TEST(GuidString, NullPointers) {
  EXPECT_EQ(StringFromCLSID(kSample, nullptr), E_POINTER);
  EXPECT_EQ(CLSIDFromString(u"{12345678-9ABC-DEF0-0123-456789ABCDEF}", nullptr), E_POINTER);
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

}  // namespace
