// Identifiers shared by the test module and the tests that load it.
#pragma once

#include "kocom/oaidl.h"

struct IWidget : IDispatch {
  static constexpr IID iid{0x3E5D7A01, 0x1C2B, 0x4A39, {0x9B, 0x11, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x01}};
  virtual HRESULT STDMETHODCALLTYPE Value(LONG* out) = 0;
};

inline constexpr IID IID_IWidget = IWidget::iid;
inline constexpr CLSID CLSID_TestWidget{0x3E5D7A10, 0x1C2B, 0x4A39, {0x9B, 0x11, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x10}};
inline constexpr CLSID CLSID_TestGadget{0x3E5D7A11, 0x1C2B, 0x4A39, {0x9B, 0x11, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x11}};
inline constexpr GUID APPID_TestModule{0x3E5D7A20, 0x1C2B, 0x4A39, {0x9B, 0x11, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x20}};
inline constexpr char16_t kWidgetClsidText[] = u"{3E5D7A10-1C2B-4A39-9B11-A1B2C3D4E510}";
inline constexpr char16_t kGadgetClsidText[] = u"{3E5D7A11-1C2B-4A39-9B11-A1B2C3D4E511}";
inline constexpr char16_t kAppIdText[] = u"{3E5D7A20-1C2B-4A39-9B11-A1B2C3D4E520}";
