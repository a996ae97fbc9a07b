/*
 * Checks VariantChangeType by comparing its result code and destination with expected VARIANTs.
 * Small builders make the inputs, a table drives the conversions between simple values, and
 * sameVariant compares results by type and content. Separate tests cover converting in place,
 * reading through references, and objects, where a fake with a visible reference count shows who
 * holds what. VARIANTs that own a string or a reference must be cleared once, while those that
 * only borrow one are left alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "kocom/kocom.h"

namespace {

VARIANT make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  // Zeroes the whole eight-byte value, so a builder that then sets a narrower member leaves no
  // stray bytes behind it. Failure texts print all eight.
  v.llVal = 0;
  return v;
}
VARIANT i2(SHORT x) {
  auto v = make(VT_I2);
  v.iVal = x;
  return v;
}
VARIANT i4(LONG x) {
  auto v = make(VT_I4);
  v.lVal = x;
  return v;
}
VARIANT i8(LONGLONG x) {
  auto v = make(VT_I8);
  v.llVal = x;
  return v;
}
VARIANT ui1(BYTE x) {
  auto v = make(VT_UI1);
  v.bVal = x;
  return v;
}
VARIANT ui2(USHORT x) {
  auto v = make(VT_UI2);
  v.uiVal = x;
  return v;
}
VARIANT ui4(ULONG x) {
  auto v = make(VT_UI4);
  v.ulVal = x;
  return v;
}
VARIANT ui8(ULONGLONG x) {
  auto v = make(VT_UI8);
  v.ullVal = x;
  return v;
}
VARIANT intv(INT x) {
  auto v = make(VT_INT);
  v.intVal = x;
  return v;
}
VARIANT uintv(UINT x) {
  auto v = make(VT_UINT);
  v.uintVal = x;
  return v;
}
VARIANT r4(float x) {
  auto v = make(VT_R4);
  v.fltVal = x;
  return v;
}
VARIANT r8(double x) {
  auto v = make(VT_R8);
  v.dblVal = x;
  return v;
}
VARIANT boolean(bool b) {
  auto v = make(VT_BOOL);
  // VARIANT_TRUE is -1, all 16 bits set, which is why the table expects true to become -1 as a
  // number and "-1" as text.
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT str(const char16_t* s) {
  auto v = make(VT_BSTR);
  // The VARIANT owns the new string, so whoever calls this must pass the result to VariantClear.
  v.bstrVal = SysAllocString(s);
  return v;
}
// Currency is a 64-bit integer scaled by 10,000: 12345678 stands for 1234.5678, and 25000 for 2.5.
VARIANT cy(LONGLONG tenThousandths) {
  auto v = make(VT_CY);
  v.llVal = tenThousandths;
  return v;
}
VARIANT date(double days) {
  auto v = make(VT_DATE);
  v.date = days;
  return v;
}
VARIANT empty() { return make(VT_EMPTY); }
VARIANT null() { return make(VT_NULL); }

// Same type and value; BSTRs by content.
::testing::AssertionResult sameVariant(const VARIANT& a, const VARIANT& b) {
  // The type is checked first because it decides which union member may be read below.
  if (a.vt != b.vt) return ::testing::AssertionFailure() << "vt " << a.vt << " vs " << b.vt;
  bool same = true;
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_BSTR:
      // Lengths come from the BSTRs, so embedded nulls are compared too. A null BSTR has length 0
      // and equals an empty one.
      same = std::u16string(a.bstrVal, SysStringLen(a.bstrVal)) == std::u16string(b.bstrVal, SysStringLen(b.bstrVal));
      break;
    // Exact comparison with no tolerance, so expected values must be precisely what the conversion
    // yields. A NaN would never match.
    case VT_R4: same = a.fltVal == b.fltVal; break;
    case VT_R8: same = a.dblVal == b.dblVal; break;
    // Signed and unsigned types of one width can share a member, since equal bits mean equal
    // values once the types match.
    case VT_I1:
    case VT_UI1: same = a.bVal == b.bVal; break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: same = a.uiVal == b.uiVal; break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: same = a.ulVal == b.ulVal; break;
    // Takes the eight-byte types, among them currency and dates. A date is thus compared by its
    // bits, not as a double.
    default: same = a.ullVal == b.ullVal; break;
  }
  if (same) return ::testing::AssertionSuccess();
  auto text = [](const VARIANT& v) {
    if (v.vt == VT_BSTR) return std::string(v.bstrVal, v.bstrVal + SysStringLen(v.bstrVal));
    if (v.vt == VT_R8) return std::to_string(v.dblVal);
    // For floats and dates this prints the raw bits as an integer, which affects only the failure
    // text.
    return std::to_string(v.llVal);
  };
  return ::testing::AssertionFailure() << text(a) << " vs " << text(b);
}

// One table row. The row owns any strings in src and expect until the loop clears them. When hr is
// a failure, expect is not looked at.
struct Case {
  const char* what;
  VARIANT src;
  VARTYPE to;
  HRESULT hr;
  VARIANT expect;
  USHORT flags = 0;
};

TEST(VariantChangeType, Table) {
  // NaN compares false with every bound, so a range check has to catch it explicitly. The 2^63 row
  // is a similar trap: INT64_MAX turned into a double rounds up to 2^63, so testing for "greater
  // than the maximum" would let that value through.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Halves round to the even neighbour (2.5 to 2, 3.5 to 4), and the range is checked after
  // rounding: 2147483647.4 becomes 2147483647 and fits in I4, while 2147483647.5 becomes
  // 2147483648 and overflows. Likewise -0.5 rounds to zero and is accepted as unsigned. 16777217
  // is 2^24 + 1, which a float can't hold, so it becomes 16777216. True to UI1 gives 255, the low
  // byte of -1, though a plain -1 overflows in the unsigned rows.
  Case cases[] = {
      {"int to double", i4(40), VT_R8, S_OK, r8(40.0)},
      {"half to even down", r8(2.5), VT_I4, S_OK, i4(2)},
      {"half to even up", r8(3.5), VT_I4, S_OK, i4(4)},
      {"negative half", r8(-2.5), VT_I2, S_OK, i2(-2)},
      {"below half", r8(2.4999), VT_I4, S_OK, i4(2)},
      {"above half", r8(-2.5001), VT_I4, S_OK, i4(-3)},
      {"small negative to unsigned", r8(-0.5), VT_UI1, S_OK, ui1(0)},
      {"float to int", r4(7.5f), VT_I8, S_OK, i8(8)},
      {"double too big for I4", r8(3e9), VT_I4, DISP_E_OVERFLOW, empty()},
      {"I4 edge", r8(2147483647.4), VT_I4, S_OK, i4(2147483647)},
      {"I4 past edge", r8(2147483647.5), VT_I4, DISP_E_OVERFLOW, empty()},
      {"2^63 to I8", r8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, empty()},
      {"NaN to int", r8(kNaN), VT_I4, DISP_E_OVERFLOW, empty()},
      {"double too big for float", r8(1e39), VT_R4, DISP_E_OVERFLOW, empty()},
      {"300 to UI1", i4(300), VT_UI1, DISP_E_OVERFLOW, empty()},
      {"-1 to UI4", i4(-1), VT_UI4, DISP_E_OVERFLOW, empty()},
      {"-1 to UI2", i2(-1), VT_UI2, DISP_E_OVERFLOW, empty()},
      {"UI4 max to I4", ui4(0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, empty()},
      {"UI4 max to I8", ui4(0xFFFFFFFFu), VT_I8, S_OK, i8(0xFFFFFFFFll)},
      {"UI8 max to I8", ui8(UINT64_MAX), VT_I8, DISP_E_OVERFLOW, empty()},
      {"I8 min to I4", i8(INT64_MIN), VT_I4, DISP_E_OVERFLOW, empty()},
      {"UI2 to INT", ui2(65535), VT_INT, S_OK, intv(65535)},
      {"INT to UINT", intv(5), VT_UINT, S_OK, uintv(5)},
      {"I8 to R4", i8(16777217), VT_R4, S_OK, r4(16777216.0f)},
      {"padded text", str(u"  42 "), VT_I4, S_OK, i4(42)},
      {"negative text", str(u"-7"), VT_I2, S_OK, i2(-7)},
      {"decimal text rounds", str(u"3.5"), VT_I4, S_OK, i4(4)},
      {"exponent text", str(u"1e3"), VT_I4, S_OK, i4(1000)},
      {"hex text", str(u"&HFF"), VT_I4, S_OK, i4(255)},
      {"text too big", str(u"99999999999"), VT_I4, DISP_E_OVERFLOW, empty()},
      {"UI8 max text", str(u"18446744073709551615"), VT_UI8, S_OK, ui8(UINT64_MAX)},
      {"I8 min text", str(u"-9223372036854775808"), VT_I8, S_OK, i8(INT64_MIN)},
      {"not a number", str(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, empty()},
      {"trailing junk", str(u"12abc"), VT_R8, DISP_E_TYPEMISMATCH, empty()},
      {"empty text", str(u""), VT_I4, DISP_E_TYPEMISMATCH, empty()},
      {"text to double", str(u"0.25"), VT_R8, S_OK, r8(0.25)},
      {"int to text", i4(-12), VT_BSTR, S_OK, str(u"-12")},
      {"double to text", r8(0.1), VT_BSTR, S_OK, str(u"0.1")},
      {"big double to text", r8(1e20), VT_BSTR, S_OK, str(u"1E+20")},
      {"float to text", r4(1.5f), VT_BSTR, S_OK, str(u"1.5")},
      {"UI8 to text", ui8(UINT64_MAX), VT_BSTR, S_OK, str(u"18446744073709551615")},
      {"true to text", boolean(true), VT_BSTR, S_OK, str(u"-1")},
      {"true to alpha text", boolean(true), VT_BSTR, S_OK, str(u"True"), VARIANT_ALPHABOOL},
      {"True text", str(u"True"), VT_BOOL, S_OK, boolean(true)},
      {"false text", str(u"false"), VT_BOOL, S_OK, boolean(false)},
      {"zero text to bool", str(u"0"), VT_BOOL, S_OK, boolean(false)},
      {"number text to bool", str(u"2"), VT_BOOL, S_OK, boolean(true)},
      {"true to I4", boolean(true), VT_I4, S_OK, i4(-1)},
      {"true to UI1", boolean(true), VT_UI1, S_OK, ui1(255)},
      {"double to bool", r8(0.5), VT_BOOL, S_OK, boolean(true)},
      {"empty to I4", empty(), VT_I4, S_OK, i4(0)},
      {"empty to text", empty(), VT_BSTR, S_OK, str(u"")},
      {"null to I4", null(), VT_I4, DISP_E_TYPEMISMATCH, empty()},
      {"I4 to null", i4(1), VT_NULL, DISP_E_TYPEMISMATCH, empty()},
      {"null to null", null(), VT_NULL, S_OK, null()},
      {"anything to empty", str(u"x"), VT_EMPTY, S_OK, empty()},
      {"number to object", i4(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH, empty()},
      {"currency to text", cy(12345678), VT_BSTR, S_OK, str(u"1234.5678")},
      {"negative currency to text", cy(-5000), VT_BSTR, S_OK, str(u"-0.5")},
      {"currency to int rounds to even", cy(25000), VT_I4, S_OK, i4(2)},
      {"int to currency", i4(3), VT_CY, S_OK, cy(30000)},
      {"double to currency", r8(-1.25), VT_CY, S_OK, cy(-12500)},
      {"date to double", date(45000.5), VT_R8, S_OK, r8(45000.5)},
      {"double outside the date range", r8(1e7), VT_DATE, DISP_E_OVERFLOW, empty()},
      {"byref target", i4(1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, empty()},
      {"array target", i4(1), VT_ARRAY | VT_I4, DISP_E_BADVARTYPE, empty()},
      {"variant target", i4(1), VT_VARIANT, DISP_E_BADVARTYPE, empty()},
  };
  // Taken by non-const reference because the row's VARIANTs are cleared at the end of each pass.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT out = i4(12345);  // a failure leaves the destination as it was
    HRESULT hr = VariantChangeType(&out, &c.src, c.flags, c.to);
    EXPECT_EQ(hr, c.hr);
    // Branches on the expected code, not the actual one, so a wrong result code also shows what
    // happened to the destination.
    if (SUCCEEDED(c.hr))
      EXPECT_TRUE(sameVariant(out, c.expect));
    else
      EXPECT_TRUE(sameVariant(out, i4(12345)));
    // All three may own strings, and out holds its own copy even when its text equals the expected
    // one.
    VariantClear(&out);
    VariantClear(&c.src);
    VariantClear(&c.expect);
  }
}

TEST(VariantChangeType, InPlaceAndByReference) {
  VARIANT v = str(u"12");
  // Source and destination are the same VARIANT, so the text must be read before it is freed and
  // replaced. The value goes from "12" to 12 and back to "12".
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_TRUE(sameVariant(v, i4(12)));
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(v.bstrVal), u"12");
  VariantClear(&v);

  LONG five = 5;
  VARIANT ref = make(VT_BYREF | VT_I4);
  // The VARIANT only points at the local variable, so ref owns nothing and is never cleared in
  // this test.
  ref.plVal = &five;
  VARIANT out = empty();
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
  EXPECT_TRUE(sameVariant(out, r8(5.0)));

  BSTR text = SysAllocString(u"2.5");
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &text;
  // out still holds the double from the step before, which the call replaces. The text "2.5"
  // becomes 2 by the same rounding to even as in the table.
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I4), S_OK);
  EXPECT_TRUE(sameVariant(out, i4(2)));
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_NE(out.bstrVal, text) << "a copy, the referenced string stays its owner's";
  // Frees only the copy. If out shared the referenced string, the SysFreeString below would free
  // it a second time.
  VariantClear(&out);
  SysFreeString(text);

  VARIANT inner = ui2(9);
  // Here the reference leads to a whole VARIANT, whose own type, UI2, decides how the 9 is read.
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I8), S_OK);
  EXPECT_TRUE(sameVariant(out, i8(9)));

  EXPECT_EQ(VariantChangeType(nullptr, &ref, 0, VT_I4), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&out, nullptr, 0, VT_I4), E_INVALIDARG);
}

// An object with IDispatch whose default property is 7, and one without IDispatch.
struct FakeObject : IDispatch {
  // Starts at 1 for the test's own hold. The object lives on the stack, so Release only counts
  // down and never deletes, and the tests can read the count at any time.
  ULONG refs = 1;
  // When false, queries for IDispatch fail and only IUnknown is offered.
  bool dispatch = true;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || (dispatch && riid == IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    // Answers only a read of the default property without arguments and with a place for the
    // result. The flag is tested as a bit, so a call that combines it with others is accepted too.
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || params->cArgs || !result) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_I4;
    result->lVal = 7;
    return S_OK;
  }
};

TEST(VariantChangeType, Objects) {
  FakeObject obj;
  VARIANT unk = make(VT_UNKNOWN);
  // Borrows the object without AddRef, so unk must not be cleared and the count stays at 1.
  unk.punkVal = &obj;
  VARIANT out = empty();
  ASSERT_EQ(VariantChangeType(&out, &unk, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(out.vt, VT_DISPATCH);
  EXPECT_EQ(out.pdispVal, static_cast<IDispatch*>(&obj));
  // The test's own hold plus the new reference in out.
  EXPECT_EQ(obj.refs, 2u);
  VARIANT back = empty();
  ASSERT_EQ(VariantChangeType(&back, &out, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(obj.refs, 3u);
  // back holds a reference from the step before, so this both reads the 7 and overwrites an
  // object: the count falls from 3 to 2.
  ASSERT_EQ(VariantChangeType(&back, &out, 0, VT_I4), S_OK) << "through the default property";
  EXPECT_TRUE(sameVariant(back, i4(7)));
  EXPECT_EQ(obj.refs, 2u) << "the replaced reference was released";
  // The flag forbids reading the default property, which leaves no way to make a number of an
  // object.
  EXPECT_EQ(VariantChangeType(&back, &out, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  VariantClear(&out);
  EXPECT_EQ(obj.refs, 1u);

  obj.dispatch = false;
  // The failed interface query is reported as it is, whereas the text conversion below, which
  // needs a default property, ends in a type mismatch.
  EXPECT_EQ(VariantChangeType(&out, &unk, 0, VT_DISPATCH), E_NOINTERFACE);
  EXPECT_EQ(out.vt, VT_EMPTY);
  EXPECT_EQ(VariantChangeType(&out, &unk, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  // Back at the starting count, so the failed conversions kept no reference.
  EXPECT_EQ(obj.refs, 1u);
}

}  // namespace
