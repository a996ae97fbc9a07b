// On Windows the platform's own headers declare the COM runtime and Win32; this header brings
// them in and adds the few names the POSIX runtime's headers define beyond them, so the same
// sources build against either.
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <ocidl.h>
#include <oleauto.h>
#include <olectl.h>
#include <shlwapi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

// Nothing is exported by attribute: a module's exports come from its .def file, and the
// ATL-style pieces are linked into each module.
#define KOCOM_API
#define KOCOM_HIDDEN
#define KOCOM_EXTERN_C extern "C"
#define KOCOM_HR(x) ((HRESULT)(x##u))

#ifndef LANG_ENGLISH_US
#define LANG_ENGLISH_US 0x0409
#endif
#ifndef SELFREG_E_TYPELIB
#define SELFREG_E_TYPELIB KOCOM_HR(0x80040200)
#endif
#ifndef SELFREG_E_CLASS
#define SELFREG_E_CLASS KOCOM_HR(0x80040201)
#endif

namespace kocom {
using OleString = std::basic_string<OLECHAR>;
using OleStringView = std::basic_string_view<OLECHAR>;

namespace detail {
// The project's interfaces carry their identifier as `iid`; the platform's come from the
// compiler's __uuidof.
template <class T, class = void>
struct InterfaceId {
  static constexpr const IID& get() { return __uuidof(T); }
};
template <class T>
struct InterfaceId<T, std::void_t<decltype(T::iid)>> {
  static constexpr const IID& get() { return T::iid; }
};
}  // namespace detail
}  // namespace kocom

template <class T>
constexpr const IID& uuidof() {
  return kocom::detail::InterfaceId<T>::get();
}
