// The module object of an in-process server: lock count, object map, the five exports' bodies.
//
//   ComModule            one per module (.so); virtual slots in this order: destructor, Lock,
//                        Unlock, GetLockCount, GetGITPtr, AddCommonRGSReplacements.
//   ObjectMapEntry       one row per creatable class: {clsid, UpdateRegistry, class-object
//                        creator, instance creator, class-object slot}; the map ends with a row
//                        whose clsid is null. Iterated in order for registration.
//   KOCOM_BEGIN_OBJECT_MAP(name) / KOCOM_OBJECT_ENTRY(clsid, Class) / KOCOM_END_OBJECT_MAP()
//                        build such a map; Class needs `static HRESULT UpdateRegistry(bool reg)`
//                        (see KOCOM_DECLARE_REGISTRY_RESOURCEID / KOCOM_DECLARE_NO_REGISTRY).
//   KOCOM_DEFINE_MODULE(Class, name)
//                        expanded once, at global scope, in exactly one .cpp of each module (or
//                        test executable that makes objects itself): defines `Class name;` and
//                        the module's hidden kocom::atl::ThisModule(), through which template
//                        code (ComObject, ComCreator, the registry macros) reaches the module it
//                        is compiled into. libkocom keeps no "current module" of its own.
//
// Usage in a module's .cpp (include "kocom/atl/Atl.h"):
//   KOCOM_BEGIN_OBJECT_MAP(ObjectMap)
//     KOCOM_OBJECT_ENTRY(CLSID_CDVDemuxer, CDVDemuxer)
//     KOCOM_OBJECT_ENTRY(CLSID_CTessel, CTessel)
//   KOCOM_END_OBJECT_MAP()
//   class ServerModule : public kocom::atl::ComModule {
//    public: ServerModule() : ComModule(ObjectMap, &APPID_Server) {} };
//   KOCOM_DEFINE_MODULE(ServerModule, _Module)
//   KOCOM_DEFINE_MODULE_EXPORTS(_Module)    // DllMain, DllGetClassObject, DllCanUnloadNow,
//                                           // DllRegisterServer, DllUnregisterServer
//
// Registration scripts run through UpdateRegistryFromResource / UpdateRegistryFromString with
// the standard variables MODULE and Module_Raw (the module's file path), MODULETYPE
// ("InprocServer32"), MODULEGUID (when given), APPID (when given, via AddCommonRGSReplacements)
// and any extra ones the caller passes.
#pragma once

#include <initializer_list>

#include "kocom/atl/CatchReturn.h"
#include "kocom/unknwn.h"

namespace kocom::atl {

class ComModule;
class Registrar;

// Makes an instance: (controlling outer or null, interface id, out object).
using CreatorFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
// Makes a class object for a class whose instances `create` makes.
using ClassObjectFn = HRESULT (*)(ComModule& module, CreatorFn create, REFIID riid, void** ppv);
// Runs a class's registration script: reg true registers, false removes.
using UpdateRegistryFn = HRESULT (*)(bool reg);

struct ObjectMapEntry {
  const CLSID* clsid;
  UpdateRegistryFn updateRegistry;
  ClassObjectFn getClassObject;
  CreatorFn createInstance;
  IUnknown* classObject;  // made on first request, owned by the module until it ends
};

// One replacement variable for a registration script: %name% becomes value.
struct RegReplacement {
  LPCOLESTR name;
  LPCOLESTR value;
};

// A recursive critical section whose initialisation result is kept (DllMain reports it).
class KOCOM_API CriticalSection {
 public:
  CriticalSection() noexcept;
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  bool ok() const noexcept { return ok_; }
  void lock() noexcept;
  void unlock() noexcept;

 private:
  // A POSIX recursive mutex, kept opaque so no module's includes carry the system's thread header.
  alignas(8) unsigned char m_[64];
  bool ok_ = false;
};

class KOCOM_API ComModule {
 public:
  // map: the module's object map (may be null: no classes); appId: the module's AppID or null;
  // moduleGuid: the MODULEGUID replacement or null. Pointers must outlive the module.
  explicit ComModule(ObjectMapEntry* map = nullptr, const GUID* appId = nullptr,
                     const GUID* moduleGuid = nullptr) noexcept;
  virtual ~ComModule();
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;

  // Interlocked 32-bit module lock count: every live object holds one lock, LockServer another.
  virtual LONG Lock();
  virtual LONG Unlock();
  virtual LONG GetLockCount();
  // No global interface table here: nulls *ppGIT and returns E_NOTIMPL (E_POINTER for null).
  virtual HRESULT GetGITPtr(void** ppGIT);
  // Adds APPID when the module has an AppID.
  virtual HRESULT AddCommonRGSReplacements(Registrar* registrar);

  // ---- export bodies ------------------------------------------------------------------------
  // Remembers the module handle on attach; releases the class objects on detach. Attach returns
  // FALSE only when the critical section could not be initialised.
  BOOL DllMain(HINSTANCE instance, DWORD reason);
  // CLASS_E_CLASSNOTAVAILABLE for a class not in the map; the class object is made on first
  // request under the critical section and kept in its map entry.
  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
  // S_OK when the lock count is 0, else S_FALSE.
  HRESULT DllCanUnloadNow();

  // ---- registration building blocks -----------------------------------------------------------
  // Each class's UpdateRegistry in map order; stops at and returns the first failure.
  HRESULT RegisterClasses();
  HRESULT UnregisterClasses();
  // RegisterClasses / UnregisterClasses (the server adds its own module script and type library).
  HRESULT RegisterServer() { return RegisterClasses(); }
  HRESULT UnregisterServer() { return UnregisterClasses(); }
  // Runs the REGISTRY resource `id` of this module with the standard variables plus `extra`.
  HRESULT UpdateRegistryFromResource(UINT id, bool reg, std::initializer_list<RegReplacement> extra = {});
  // The same for a script given as text.
  HRESULT UpdateRegistryFromString(LPCOLESTR script, bool reg, std::initializer_list<RegReplacement> extra = {});
  // Adds MODULE, Module_Raw, MODULETYPE, MODULEGUID and AddCommonRGSReplacements to a registrar.
  HRESULT AddStandardReplacements(Registrar& registrar);

  // Releases every class object kept in the map (DllMain detach does this).
  void Term();

  HINSTANCE GetModuleInstance() const noexcept { return instance_; }
  void SetModuleInstance(HINSTANCE instance) noexcept { instance_ = instance; }
  const GUID* GetAppId() const noexcept { return appId_; }
  const GUID* GetModuleGuid() const noexcept { return moduleGuid_; }
  ObjectMapEntry* GetObjectMap() const noexcept { return map_; }
  CriticalSection& GetCriticalSection() noexcept { return cs_; }

 private:
  ObjectMapEntry* map_;
  const GUID* appId_;
  const GUID* moduleGuid_;
  HINSTANCE instance_ = nullptr;
  LONG lockCount_ = 0;
  CriticalSection cs_;
};

// The module this code is compiled into; defined by KOCOM_DEFINE_MODULE, hidden per module.
KOCOM_HIDDEN ComModule& ThisModule() noexcept;

}  // namespace kocom::atl

#define KOCOM_DEFINE_MODULE(Class, name) \
  Class name;                            \
  KOCOM_HIDDEN ::kocom::atl::ComModule& kocom::atl::ThisModule() noexcept { return name; }

// A module's five exports, each running the body of its module object `name` in the one guard
// (expanded once, at global scope, after KOCOM_DEFINE_MODULE). What escapes is an out-of-memory
// or unexpected error; DllCanUnloadNow then keeps the module and DllMain fails.
#define KOCOM_DEFINE_MODULE_EXPORTS(name)                                              \
  STDAPI DllCanUnloadNow() {                                                           \
    try {                                                                              \
      return (name).DllCanUnloadNow();                                                 \
    }                                                                                  \
    KOCOM_CATCH_RETURN((::kocom::atl::FixedErrors{S_FALSE, S_FALSE}))                  \
  }                                                                                    \
  STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {                 \
    try {                                                                              \
      return (name).DllGetClassObject(rclsid, riid, ppv);                              \
    }                                                                                  \
    KOCOM_CATCH_RETURN(::kocom::atl::kPlainErrors)                                     \
  }                                                                                    \
  extern "C" KOCOM_API BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) { \
    try {                                                                              \
      return (name).DllMain(instance, reason);                                         \
    }                                                                                  \
    KOCOM_CATCH_RETURN((::kocom::atl::FixedErrors{FALSE, FALSE}))                      \
  }                                                                                    \
  STDAPI DllRegisterServer() {                                                         \
    try {                                                                              \
      return (name).RegisterServer();                                                  \
    }                                                                                  \
    KOCOM_CATCH_RETURN(::kocom::atl::kPlainErrors)                                     \
  }                                                                                    \
  STDAPI DllUnregisterServer() {                                                       \
    try {                                                                              \
      return (name).UnregisterServer();                                                \
    }                                                                                  \
    KOCOM_CATCH_RETURN(::kocom::atl::kPlainErrors)                                     \
  }

#define KOCOM_BEGIN_OBJECT_MAP(name) ::kocom::atl::ObjectMapEntry name[] = {
#define KOCOM_OBJECT_ENTRY(clsid, Class)                                             \
  {&(clsid), &Class::UpdateRegistry, &::kocom::atl::ClassFactory::CreateClassObject, \
   &::kocom::atl::ComCreator<Class>::CreateInstance, nullptr},
#define KOCOM_END_OBJECT_MAP()                    \
  { nullptr, nullptr, nullptr, nullptr, nullptr } \
  }                                               \
  ;

// UpdateRegistry for a class whose script is REGISTRY resource `id` of its module.
#define KOCOM_DECLARE_REGISTRY_RESOURCEID(id) \
  static HRESULT UpdateRegistry(bool reg) { return ::kocom::atl::ThisModule().UpdateRegistryFromResource(id, reg); }
// UpdateRegistry for a class that writes nothing to the registry.
#define KOCOM_DECLARE_NO_REGISTRY() \
  static HRESULT UpdateRegistry(bool) { return S_OK; }
