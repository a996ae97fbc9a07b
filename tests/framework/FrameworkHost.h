// Reaches KoFramework.so as a host does and makes its objects by class identifier.
#pragma once

#include <cstdint>
#include <cstring>

#include "kocom/kocom.h"
#include "kofw/KoFramework.h"

namespace kofw_test {

// The loaded module's exports.
struct FrameworkModule {
  HRESULT (*DllGetClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*DllCanUnloadNow)() = nullptr;
  HRESULT (*DllRegisterServer)() = nullptr;
  HRESULT (*DllUnregisterServer)() = nullptr;
};

// Loads the built module once per process; aborts the test on failure.
const FrameworkModule& Framework();

// A new object of class `clsid` answering T, or empty.
template <class T>
kocom::ComPtr<T> Create(REFCLSID clsid) {
  kocom::ComPtr<IClassFactory> factory;
  kocom::ComPtr<T> obj;
  if (SUCCEEDED(Framework().DllGetClassObject(clsid, IID_IClassFactory, factory.put_void())) && factory)
    factory->CreateInstance(nullptr, uuidof<T>(), obj.put_void());
  return obj;
}

// COM slot of a pointer to a virtual member function (Itanium C++ ABI: 1 + byte offset).
template <class M>
int SlotOf(M member) {
  static_assert(sizeof(M) == 2 * sizeof(void*));
  uintptr_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  return (raw[0] & 1) ? int((raw[0] - 1) / sizeof(void*)) : -1;
}

// Reference count of an object (AddRef/Release pair).
inline ULONG RefCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

}  // namespace kofw_test
