// The tiny in-process server the runtime tests load: one class with a hand-written factory.
#pragma once

#include "kocom/kocom.h"

struct ITestValue : IUnknown {
  static constexpr IID iid{0x6D1A2E41, 0x35B7, 0x4C2B, {0x9E, 0x11, 0x70, 0x3A, 0x5C, 0x44, 0x21, 0x0F}};
  virtual HRESULT STDMETHODCALLTYPE GetValue(LONG* value) = 0;
};

inline constexpr CLSID CLSID_TestValue{0x0B6C7E52, 0x8F14, 0x4A9D, {0xA2, 0x37, 0x5E, 0x61, 0x0C, 0x9B, 0x33, 0x48}};
inline constexpr char16_t kTestProgId[] = u"KoTest.Value.1";
inline constexpr LONG kTestValue = 4711;
