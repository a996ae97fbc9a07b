// The server module: lock count, the object map (CDVDemuxer, then CTessel) and the bodies of
// the five exports, registration of the module script, the class scripts and the type library.
#pragma once

#include "kocom/atl/ComModule.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/atl/Registrar.h"
#include "kocom/typeinfo.h"

namespace kotessel::server {

class CKoTesselModule : public kocom::atl::ComModule {
 public:
  // REGISTRY resource of the module script (AppID keys).
  static constexpr UINT kModuleScriptId = 101;

  CKoTesselModule() noexcept;

  // Adds APPID, the server's AppID (the type library identifier) in registry form.
  HRESULT AddCommonRGSReplacements(kocom::atl::Registrar* registrar) override;

  // Module script, then each class in map order, then the type library from the server file.
  HRESULT RegisterServer();
  // Each class in map order, the type library, then the module script. Both run under the
  // system default thread locale and give the caller's locale back.
  HRESULT UnregisterServer();

 private:
  // The server file's path, or false when it cannot be had or does not fit in MAX_PATH.
  bool ModulePath(WCHAR (&path)[MAX_PATH]) const;
  // The type library in this module's file, and that file's path.
  HRESULT LoadOwnTypeLibrary(WCHAR (&path)[MAX_PATH], kocom::ComPtr<ITypeLib>& lib) const;
  static HRESULT LibraryAttributes(ITypeLib* lib, TLIBATTR& out);
  // The platform's registration, plus the same file under the neutral locale (0).
  HRESULT RegisterTypeLibrary();
  HRESULT UnregisterTypeLibrary();
  // Whether HKCR\TypeLib\{LIBID} is there (or cannot be told).
  bool TypeLibraryRegistered() const;
};

}  // namespace kotessel::server
