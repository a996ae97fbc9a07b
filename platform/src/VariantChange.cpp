// VariantChangeType. Numbers pass through one intermediate form (signed, unsigned or floating);
// floating values become integers by the platform's banker's rounding (halves go to the even
// neighbour); a value outside the target's range is DISP_E_OVERFLOW. Text is read and written
// with '.' as the decimal point whatever the locale. A VT_DATE converts as its number of days;
// dates are not formatted as text here.
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "Unicode.h"
#include "VariantPrivate.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/oleauto.h"

using namespace kocom::detail;

namespace {

// Only the member that `kind` names holds the value. 64-bit integers get their own members because
// a double is exact only up to 2^53. A default Number is a signed zero, which fromVariant relies
// on for VT_EMPTY.
struct Number {
  enum Kind { Signed, Unsigned, Real } kind = Signed;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
};

double bankersRound(double x) {
  double f = std::floor(x);
  double diff = x - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

bool isSigned(VARTYPE vt) { return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_I8 || vt == VT_INT; }
bool isUnsigned(VARTYPE vt) { return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT; }
// VT_BOOL, VT_BSTR and VT_ERROR are left out on purpose; changeType deals with them itself.
bool isNumeric(VARTYPE vt) {
  return isSigned(vt) || isUnsigned(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_CY || vt == VT_DATE;
}

// Expects a type that isSigned accepts; any other type would get the VT_I8 range by default.
void signedRange(VARTYPE vt, int64_t& lo, int64_t& hi) {
  switch (vt) {
    case VT_I1: lo = INT8_MIN, hi = INT8_MAX; break;
    case VT_I2: lo = INT16_MIN, hi = INT16_MAX; break;
    case VT_I4:
    case VT_INT: lo = INT32_MIN, hi = INT32_MAX; break;
    default: lo = INT64_MIN, hi = INT64_MAX; break;
  }
}
// Each result is all ones in the type's width, so changeType can also use it as a bit mask.
uint64_t unsignedMax(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return UINT8_MAX;
    case VT_UI2: return UINT16_MAX;
    case VT_UI4:
    case VT_UINT: return UINT32_MAX;
    default: return UINT64_MAX;
  }
}

// Cannot fail: a type not listed reads as zero, so callers must filter types first. A by-reference
// value must already have been resolved.
Number fromVariant(const VARIANT& v) {
  Number n;
  switch (v.vt) {
    // Plain char may be unsigned on some targets; the cast makes 0xFF read as -1 and not 255.
    case VT_I1: n.i = static_cast<signed char>(v.cVal); break;
    case VT_I2: n.i = v.iVal; break;
    case VT_I4: n.i = v.lVal; break;
    case VT_INT: n.i = v.intVal; break;
    case VT_I8: n.i = v.llVal; break;
    case VT_UI1: n.kind = Number::Unsigned, n.u = v.bVal; break;
    case VT_UI2: n.kind = Number::Unsigned, n.u = v.uiVal; break;
    case VT_UI4: n.kind = Number::Unsigned, n.u = v.ulVal; break;
    case VT_UINT: n.kind = Number::Unsigned, n.u = v.uintVal; break;
    case VT_UI8: n.kind = Number::Unsigned, n.u = v.ullVal; break;
    case VT_R4: n.kind = Number::Real, n.d = v.fltVal; break;
    case VT_R8: n.kind = Number::Real, n.d = v.dblVal; break;
    case VT_DATE: n.kind = Number::Real, n.d = v.date; break;
    // A currency value is an integer count of ten-thousandths: 15000 means 1.5.
    case VT_CY: n.kind = Number::Real, n.d = static_cast<double>(v.llVal) / 10000.0; break;
    default: break;  // VT_EMPTY: zero
  }
  return n;
}

// Integers exactly, anything else through double; DISP_E_TYPEMISMATCH for text that is no number.
HRESULT parseNumber(const OLECHAR* s, UINT len, Number& n) {
  std::string text;
  for (UINT i = 0; i < len; ++i) {
    // Checked before narrowing, because U+0131 cut to a byte would be 0x31, the digit '1'.
    if (s[i] > 0x7F) return DISP_E_TYPEMISMATCH;
    text += static_cast<char>(s[i]);
  }
  size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
  if (a == std::string::npos) return DISP_E_TYPEMISMATCH;
  text = text.substr(a, b - a + 1);
  // "&HFF" is 255 and "&O17" is 15, with no sign allowed. A bare "&H" is too short for this branch
  // and fails as a decimal below.
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h' || text[1] == 'O' || text[1] == 'o')) {
    int base = (text[1] == 'H' || text[1] == 'h') ? 16 : 8;
    uint64_t v = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      int d = -1;
      char c = text[i];
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      if (d < 0 || d >= base) return DISP_E_TYPEMISMATCH;
      // Tests before multiplying, so v never wraps around.
      if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return DISP_E_OVERFLOW;
      v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    n.kind = Number::Unsigned;
    n.u = v;
    return S_OK;
  }
  // [sign] digits [. digits] [(e|E|d|D) [sign] digits], at least one mantissa digit.
  size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  size_t intStart = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  size_t intDigits = i - intStart;
  size_t fracDigits = 0;
  // Stays true only without a point or an exponent: "3" takes the exact integer path, while "3.0"
  // and "3e0" go through double.
  bool integral = true;
  if (i < text.size() && text[i] == '.') {
    integral = false;
    ++i;
    size_t f = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    fracDigits = i - f;
  }
  if (intDigits + fracDigits == 0) return DISP_E_TYPEMISMATCH;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    integral = false;
    // strtod knows no 'd' exponent, so the letter is rewritten in place before the text reaches
    // it.
    text[i] = 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t e = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == e) return DISP_E_TYPEMISMATCH;
  }
  // Anything left over, such as the "x" in "12x", makes the whole text no number.
  if (i != text.size()) return DISP_E_TYPEMISMATCH;
  if (integral) {
    uint64_t mag = 0;
    bool fits = true;
    for (size_t k = intStart; k < intStart + intDigits && fits; ++k) {
      uint64_t d = static_cast<uint64_t>(text[k] - '0');
      if (mag > (UINT64_MAX - d) / 10)
        fits = false;
      else
        mag = mag * 10 + d;
    }
    if (fits && !negative) {
      n.kind = Number::Unsigned;
      n.u = mag;
      return S_OK;
    }
    // The magnitude 2^63 is allowed only here, for INT64_MIN; it does not fit int64_t, so it is
    // set directly and not by negation.
    if (fits && mag <= static_cast<uint64_t>(INT64_MAX) + 1) {
      n.kind = Number::Signed;
      n.i = mag == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
      return S_OK;
    }
  }
  // Also the way for integers too big for 64 bits: "18446744073709551616" becomes a double and can
  // still convert to VT_R8.
  n.kind = Number::Real;
  n.d = std::strtod(text.c_str(), nullptr);
  if (std::isinf(n.d)) return DISP_E_OVERFLOW;
  return S_OK;
}

// Sets `si` for a signed target and `ui` for an unsigned one and leaves the other alone;
// storeNumber reads the one that matches. On overflow neither is set.
HRESULT toInteger(const Number& n, VARTYPE vt, int64_t& si, uint64_t& ui) {
  bool wantSigned = isSigned(vt);
  int64_t lo = 0, hi = 0;
  if (wantSigned) signedRange(vt, lo, hi);
  uint64_t umax = wantSigned ? 0 : unsignedMax(vt);
  switch (n.kind) {
    case Number::Signed:
      if (wantSigned) {
        if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
        si = n.i;
      } else {
        if (n.i < 0 || static_cast<uint64_t>(n.i) > umax) return DISP_E_OVERFLOW;
        ui = static_cast<uint64_t>(n.i);
      }
      return S_OK;
    case Number::Unsigned:
      if (wantSigned) {
        if (n.u > static_cast<uint64_t>(hi)) return DISP_E_OVERFLOW;
        si = static_cast<int64_t>(n.u);
      } else {
        if (n.u > umax) return DISP_E_OVERFLOW;
        ui = n.u;
      }
      return S_OK;
    case Number::Real: {
      // NaN makes every comparison below false, so it would reach the integer cast, which is
      // undefined for it.
      if (std::isnan(n.d)) return DISP_E_OVERFLOW;
      // Rounding comes before the range check: for VT_UI1, 255.4 becomes 255 and fits, but 255.5
      // goes to the even 256 and overflows. Likewise -0.5 rounds to 0 and is accepted.
      double r = bankersRound(n.d);
      if (wantSigned) {
        // 2^63 is exact in double; INT64_MAX is not.
        if (r < static_cast<double>(lo) || r >= (hi == INT64_MAX ? 9223372036854775808.0 : static_cast<double>(hi) + 1))
          return DISP_E_OVERFLOW;
        si = static_cast<int64_t>(r);
      } else {
        if (r < 0 || r >= (umax == UINT64_MAX ? 18446744073709551616.0 : static_cast<double>(umax) + 1))
          return DISP_E_OVERFLOW;
        ui = static_cast<uint64_t>(r == 0 ? 0 : r);
      }
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

double toDouble(const Number& n) {
  switch (n.kind) {
    case Number::Signed: return static_cast<double>(n.i);
    case Number::Unsigned: return static_cast<double>(n.u);
    default: return n.d;
  }
}

// Sets the type tag before the value is known to fit, so after a failure `out` is tagged but not
// filled; changeType resets it to VT_EMPTY.
HRESULT storeNumber(const Number& n, VARTYPE vt, VARIANT& out) {
  out.vt = vt;
  if (isSigned(vt) || isUnsigned(vt)) {
    int64_t si = 0;
    uint64_t ui = 0;
    if (HRESULT hr = toInteger(n, vt, si, ui); FAILED(hr)) return hr;
    switch (vt) {
      case VT_I1: out.cVal = static_cast<char>(si); break;
      case VT_I2: out.iVal = static_cast<SHORT>(si); break;
      case VT_I4: out.lVal = static_cast<LONG>(si); break;
      case VT_INT: out.intVal = static_cast<INT>(si); break;
      case VT_I8: out.llVal = si; break;
      case VT_UI1: out.bVal = static_cast<BYTE>(ui); break;
      case VT_UI2: out.uiVal = static_cast<USHORT>(ui); break;
      case VT_UI4: out.ulVal = static_cast<ULONG>(ui); break;
      case VT_UINT: out.uintVal = static_cast<UINT>(ui); break;
      case VT_UI8: out.ullVal = ui; break;
    }
    return S_OK;
  }
  double d = toDouble(n);
  switch (vt) {
    case VT_R4:
      // Infinities and NaN carry over to float; only a finite value too large for it is an
      // overflow.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      return S_OK;
    case VT_R8: out.dblVal = d; return S_OK;
    // The test is written as a negation so that NaN fails it too. The upper bound is exclusive,
    // which leaves room for a time of day on the last date.
    case VT_DATE:
      // The platform's date range: years 100 to 9999.
      if (!(d >= -657434.0 && d < 2958466.0)) return DISP_E_OVERFLOW;
      out.date = d;
      return S_OK;
    case VT_CY: {
      if (n.kind == Number::Signed || n.kind == Number::Unsigned) {
        // Exact for integers that fit: value * 10000.
        int64_t v;
        if (n.kind == Number::Unsigned && n.u > static_cast<uint64_t>(INT64_MAX)) return DISP_E_OVERFLOW;
        int64_t base = n.kind == Number::Signed ? n.i : static_cast<int64_t>(n.u);
        // The largest whole amount that fits is 922337203685477; one more overflows when scaled.
        if (__builtin_mul_overflow(base, int64_t{10000}, &v)) return DISP_E_OVERFLOW;
        out.llVal = v;
        return S_OK;
      }
      if (std::isnan(d)) return DISP_E_OVERFLOW;
      double r = bankersRound(d * 10000.0);
      if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return DISP_E_OVERFLOW;
      out.llVal = static_cast<int64_t>(r);
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// Widens byte by byte, so the text must be ASCII. The new string belongs to `out`.
HRESULT makeBstr(const std::string& ascii, VARIANT& out) {
  std::u16string w(ascii.begin(), ascii.end());
  out.vt = VT_BSTR;
  out.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  return out.bstrVal ? S_OK : E_OUTOFMEMORY;
}

std::string formatReal(double d, int digits) {
  // Catches negative zero as well, which would otherwise print as "-0".
  if (d == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  return buf;
}

// VT_R4 prints at most 7 significant digits and VT_R8 at most 15, so 0.1 reads "0.1" and not its
// longer binary expansion. Currency is formatted from its stored integer, without going through
// double.
HRESULT numberToText(const VARIANT& v, VARIANT& out) {
  Number n = fromVariant(v);
  if (v.vt == VT_DATE) return DISP_E_TYPEMISMATCH;  // dates are not formatted here
  if (v.vt == VT_R4) return makeBstr(formatReal(n.d, 7), out);
  if (v.vt == VT_R8) return makeBstr(formatReal(n.d, 15), out);
  if (v.vt == VT_CY) {
    char buf[48];
    int64_t whole = v.llVal / 10000, frac = v.llVal % 10000;
    // A whole part of zero loses the sign, so it is put back by hand: -5000 has whole 0 and
    // fraction -5000 and prints "-0.5000", which is then trimmed to "-0.5".
    std::snprintf(buf, sizeof buf, "%s%lld.%04lld", (v.llVal < 0 && whole == 0) ? "-" : "",
                  static_cast<long long>(whole), static_cast<long long>(frac < 0 ? -frac : frac));
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    // Zeros are stripped no further than the point, so "120.0000" ends as "120" and zero as "0".
    if (s.back() == '.') s.pop_back();
    return makeBstr(s, out);
  }
  return makeBstr(n.kind == Number::Signed ? std::to_string(n.i) : std::to_string(n.u), out);
}

HRESULT changeType(const VARIANT& src, VARIANT& out, USHORT flags, VARTYPE vt);

// An object converts to a value through its default property, unless told not to.
HRESULT fromObject(const VARIANT& src, VARIANT& out, USHORT flags, VARTYPE vt) {
  if (src.vt != VT_DISPATCH || !src.pdispVal || (flags & VARIANT_NOVALUEPROP)) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = src.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                                    nullptr, nullptr);
  if (SUCCEEDED(hr)) {
    // Refusing an object here keeps changeType from coming back to this function, so a chain of
    // default properties cannot recurse.
    if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN)
      hr = DISP_E_TYPEMISMATCH;  // one level only
    else
      hr = changeType(value, out, flags, vt);
  }
  // Runs whether or not the call or the conversion succeeded; `out` holds its own copy or
  // reference by then.
  VariantClear(&value);
  return hr;
}

// Expects `src` without VT_BYREF and `out` freshly initialised. `src` is only read. The order of
// the tests matters: same-type copies come first, then null, objects and errors are sorted out, so
// the later branches see only plain values.
HRESULT changeType(const VARIANT& src, VARIANT& out, USHORT flags, VARTYPE vt) {
  VARTYPE from = src.vt;
  if (vt == VT_EMPTY) return S_OK;  // out is already empty
  if (from == vt) return VariantCopy(&out, &src);
  if (vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (from == VT_NULL) return DISP_E_TYPEMISMATCH;

  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (from != VT_UNKNOWN && from != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    out.vt = vt;
    out.punkVal = nullptr;
    if (!src.punkVal) return S_OK;
    void* p = nullptr;
    // The reference that QueryInterface returns passes to `out`, so no AddRef follows. A null
    // object skips the query and stays null under the new type.
    HRESULT hr = src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
    if (FAILED(hr)) {
      out.vt = VT_EMPTY;
      return hr;
    }
    out.punkVal = static_cast<IUnknown*>(p);
    return S_OK;
  }
  if (from == VT_UNKNOWN || from == VT_DISPATCH) return fromObject(src, out, flags, vt);
  if (from == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

  if (vt == VT_BSTR) {
    if (from == VT_EMPTY) return makeBstr("", out);
    if (from == VT_BOOL)
      return makeBstr((flags & VARIANT_ALPHABOOL) ? (src.boolVal ? "True" : "False") : (src.boolVal ? "-1" : "0"), out);
    return numberToText(src, out);
  }

  if (vt == VT_BOOL) {
    out.vt = VT_BOOL;
    if (from == VT_EMPTY) {
      out.boolVal = VARIANT_FALSE;
      return S_OK;
    }
    Number n;
    if (from == VT_BSTR) {
      // A null BSTR counts as empty text. The words must match the whole string, since blanks are
      // trimmed only in parseNumber.
      std::u16string_view text(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal));
      if (equalNoCase(text, u"True") || equalNoCase(text, u"#TRUE#")) {
        out.boolVal = VARIANT_TRUE;
        return S_OK;
      }
      if (equalNoCase(text, u"False") || equalNoCase(text, u"#FALSE#")) {
        out.boolVal = VARIANT_FALSE;
        return S_OK;
      }
      if (HRESULT hr = parseNumber(src.bstrVal, SysStringLen(src.bstrVal), n); FAILED(hr)) {
        out.vt = VT_EMPTY;
        return hr;
      }
    } else {
      n = fromVariant(src);
    }
    // Tests the value unrounded, so 0.1 is true even though it would round to the integer 0.
    bool nonzero = n.kind == Number::Signed ? n.i != 0 : n.kind == Number::Unsigned ? n.u != 0 : n.d != 0;
    out.boolVal = nonzero ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  if (!isNumeric(vt)) return DISP_E_TYPEMISMATCH;
  Number n;
  if (from == VT_BOOL) {
    // VARIANT_TRUE is -1, so signed and floating targets receive -1.
    n.i = src.boolVal;
    if (isUnsigned(vt)) {  // true is all bits set, cut to the target's width
      n.kind = Number::Unsigned;
      // For VT_UI1, -1 is sixty-four one bits and the mask leaves 255; without it toInteger would
      // refuse the negative number.
      n.u = static_cast<uint64_t>(n.i) & unsignedMax(vt);
    }
  } else if (from == VT_BSTR) {
    if (HRESULT hr = parseNumber(src.bstrVal, SysStringLen(src.bstrVal), n); FAILED(hr)) return hr;
  } else if (from == VT_EMPTY || isNumeric(from)) {
    n = fromVariant(src);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  HRESULT hr = storeNumber(n, vt, out);
  if (FAILED(hr)) out.vt = VT_EMPTY;
  return hr;
}

}  // namespace

// Resolves a by-reference source, converts into a local result and replaces the destination last.
// A failed conversion thus leaves the destination as it was, and converting a VARIANT in place
// works.
STDAPI VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if ((vt & (VT_BYREF | VT_ARRAY)) || !isValueType(vt)) return DISP_E_BADVARTYPE;
  if (!isValidVariantType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
  try {
    // A by-reference source is read through its pointer.
    VARIANT src;
    // A borrowed bitwise copy: strings and objects in it still belong to the caller, so `src` must
    // never be cleared.
    std::memcpy(&src, pvarSrc, sizeof src);
    if (src.vt & VT_BYREF) {
      if (!src.byref) return E_INVALIDARG;
      VARTYPE base = src.vt & VT_TYPEMASK;
      if (base == VT_VARIANT) {
        // One level of indirection only: the VARIANT pointed at must hold its value directly.
        std::memcpy(&src, src.pvarVal, sizeof src);
        if ((src.vt & VT_BYREF) || !isValidVariantType(src.vt)) return DISP_E_BADVARTYPE;
      } else {
        // The pointer shares its storage with llVal, so it must be saved before that is zeroed.
        void* p = src.byref;
        src.vt = base;
        src.llVal = 0;
        // Exactly the target's size is copied, since reading eight bytes through a pointer to a
        // SHORT would run past it.
        size_t size = 8;  // I8, UI8, R8, DATE, CY
        switch (base) {
          case VT_I1:
          case VT_UI1: size = 1; break;
          case VT_I2:
          case VT_UI2:
          case VT_BOOL: size = 2; break;
          case VT_I4:
          case VT_UI4:
          case VT_INT:
          case VT_UINT:
          case VT_R4:
          case VT_ERROR: size = 4; break;
          case VT_BSTR:
          case VT_UNKNOWN:
          case VT_DISPATCH: size = sizeof(void*); break;
        }
        std::memcpy(&src.llVal, p, size);
      }
    }
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = changeType(src, out, wFlags, vt);
    if (FAILED(hr)) {
      VariantClear(&out);
      return hr;
    }
    // Only now is the destination (which may be the source) given up.
    hr = VariantClear(pvargDest);
    // The destination's old type was not a valid one; it stays untouched and the finished result
    // is freed.
    if (FAILED(hr)) {
      VariantClear(&out);
      return hr;
    }
    // Ownership moves with the bytes, so `out` is not cleared afterwards.
    std::memcpy(pvargDest, &out, sizeof out);
    return S_OK;
  } catch (...) {
    // The string building above can throw, and no exception may cross this interface.
    return E_OUTOFMEMORY;
  }
}
