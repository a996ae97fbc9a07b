#include <gtest/gtest.h>

#include <cstring>

#include "kocom/kocom.h"

namespace {

TEST(BStr, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u) << "byte count, not character count";
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);

  // Embedded NULs are kept: the prefix, not the terminator, gives the length.
  BSTR e = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(e), 3u);
  EXPECT_EQ(e[2], u'b');
  SysFreeString(e);

  BSTR odd = SysAllocStringByteLen("xyz", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  EXPECT_EQ(reinterpret_cast<char*>(odd)[3], 0);
  SysFreeString(odd);

  BSTR blank = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(blank), 4u);
  SysFreeString(blank);
}

TEST(BStr, NullAndReallocFromItself) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);

  BSTR s = SysAllocString(u"hello world");
  ASSERT_TRUE(SysReAllocString(&s, s + 6));  // source inside the string being replaced
  EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"world");
  SysFreeString(s);
}

// Counts references so a test can see a variant release what it holds.
struct CountedUnknown : IUnknown {
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Variant, CopyIsDeepAndClearReleases) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"text");
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.vt, VT_BSTR);
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(std::u16string(b.bstrVal), u"text");
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);

  CountedUnknown unk;
  a.vt = VT_UNKNOWN;
  a.punkVal = &unk;
  unk.AddRef();
  ASSERT_EQ(VariantCopy(&b, &a), S_OK) << "replaces the BSTR held in b";
  EXPECT_EQ(unk.refs, 3u);
  EXPECT_EQ(VariantClear(&b), S_OK);
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(unk.refs, 1u);

  // A by-reference variant does not own what it points at.
  BSTR held = SysAllocString(u"mine");
  a.vt = VT_BYREF | VT_BSTR;
  a.pbstrVal = &held;
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(std::u16string(held), u"mine");
  SysFreeString(held);
}

TEST(Variant, RejectsBadTypes) {
  VARIANT v;
  VariantInit(&v);
  v.vt = 0x7F;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  VARIANT d;
  VariantInit(&d);
  EXPECT_EQ(VariantCopy(&d, &v), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
