// The module's registration helpers: the standard replacement variables and script runs.
#include <string>

#include "GuidText.h"
#include "kocom/atl/ComModule.h"
#include "kocom/atl/Registrar.h"
#include "kocom/winbase.h"

namespace kocom::atl {

namespace {

// Gets the full path by growing the buffer until the name fits. `path` is written on success only.
HRESULT ModulePath(HINSTANCE instance, kocom::OleString& path) {
  kocom::OleString buf(MAX_PATH, OLESTR('\0'));
  for (;;) {
    // Clears an older error, so that a zero result without a reason can be told apart.
    // HRESULT_FROM_WIN32(0) would be S_OK, hence the fallback below.
    SetLastError(0);
    DWORD n = GetModuleFileNameW(instance, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      DWORD e = GetLastError();
      return HRESULT_FROM_WIN32(e ? e : ERROR_MOD_NOT_FOUND);
    }
    // A truncated name returns the buffer size itself, so only a smaller count means the whole
    // path arrived.
    if (n < buf.size()) {
      buf.resize(n);
      path = std::move(buf);
      return S_OK;
    }
    // From MAX_PATH, 260, the size doubles seven times to 33280; if that is still too small, the
    // loop gives up.
    if (buf.size() >= 32768) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

HRESULT ComModule::AddStandardReplacements(Registrar& registrar) {
  try {
    kocom::OleString path;
    HRESULT hr = ModulePath(instance_, path);
    if (FAILED(hr)) return hr;
    // In-process: the path goes in as it is, unquoted.
    if (FAILED(hr = registrar.AddReplacement(OLESTR("MODULE"), path.c_str()))) return hr;
    if (FAILED(hr = registrar.AddReplacement(OLESTR("Module_Raw"), path.c_str()))) return hr;
    if (FAILED(hr = registrar.AddReplacement(OLESTR("MODULETYPE"), OLESTR("InprocServer32")))) return hr;
    // MODULEGUID is defined only for a module that has a GUID.
    if (moduleGuid_ && FAILED(hr = registrar.AddReplacement(OLESTR("MODULEGUID"), GuidText(*moduleGuid_).c_str())))
      return hr;
    return AddCommonRGSReplacements(&registrar);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

namespace {

// Builds a fresh Registrar for each run, so variables do not leak from one script to the next.
// Exceptions end here as E_OUTOFMEMORY.
template <class RunFn>
HRESULT RunWithReplacements(ComModule& module, std::initializer_list<RegReplacement> extra, RunFn run) {
  try {
    Registrar registrar;
    HRESULT hr = module.AddStandardReplacements(registrar);
    if (FAILED(hr)) return hr;
    // Added after the standard ones, so an extra entry of the same name, in any case, replaces the
    // standard value.
    for (const RegReplacement& r : extra)
      if (FAILED(hr = registrar.AddReplacement(r.name, r.value))) return hr;
    return run(registrar);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

HRESULT ComModule::UpdateRegistryFromResource(UINT id, bool reg, std::initializer_list<RegReplacement> extra) {
  // Copied to a local for the lambda to capture.
  HINSTANCE instance = instance_;
  return RunWithReplacements(*this, extra, [&](Registrar& r) {
    return reg ? r.ResourceRegister(instance, id) : r.ResourceUnregister(instance, id);
  });
}

HRESULT ComModule::UpdateRegistryFromString(LPCOLESTR script, bool reg, std::initializer_list<RegReplacement> extra) {
  if (!script) return E_POINTER;
  return RunWithReplacements(*this, extra,
                             [&](Registrar& r) { return reg ? r.StringRegister(script) : r.StringUnregister(script); });
}

}  // namespace kocom::atl
