// Reaches KoFramework.so as a host does: the module registers itself into a registry file of
// this test process, and objects are made by class identifier through CoCreateInstance.
#pragma once

#include <cstdint>
#include <cstring>

#include "ComChecks.h"
#include "kocom/kocom.h"
#include "kofw/KoFramework.h"

namespace kofw_test {

// The module's exports, from the runtime's loaded-module table.
struct FrameworkModule {
  HMODULE module = nullptr;
  HRESULT (*DllGetClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*DllCanUnloadNow)() = nullptr;
  HRESULT (*DllRegisterServer)() = nullptr;
  HRESULT (*DllUnregisterServer)() = nullptr;
};

// Loads and registers the built module once per process; aborts on failure.
const FrameworkModule& Framework();
// The module's file path, as registered.
const char16_t* FrameworkPath();

// A new object of class `clsid` answering T, or empty.
template <class T>
kocom::ComPtr<T> Create(REFCLSID clsid) {
  Framework();
  kocom::ComPtr<T> obj;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<T>(), obj.put_void());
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

using kotest::RefCount;

}  // namespace kofw_test
