// A registry of the test's own with the built modules registered in it, the way an installer
// leaves a machine, plus small readers for what registration wrote. Every suite registers
// through it.
//
//   kotest::ServerRegistry reg;                  // fresh KOCOM_REGISTRY, nothing registered
//   ASSERT_EQ(reg.Register("KoFramework.so"), S_OK);
//   ASSERT_EQ(reg.Register("KoTessel.so"), S_OK); // LoadLibraryW + DllRegisterServer
//   kotest::RegValue(u"CLSID\\{...}\\InprocServer32", u"ThreadingModel");
//
//   kotest::ProcessRegistry().RegisterAll();      // one registry for the whole test program
//   kotest::ServerRegistry into(storePath);       // a store file the test chose
//
// Modules are looked up in KOTESSEL_BIN_DIR, where every built module lands. A module loaded by
// Register stays loaded until the ServerRegistry goes (the process registry's, to the end).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "kocom/kocom.h"

namespace kotest {

class ServerRegistry {
 public:
  // Points KOCOM_REGISTRY at a file in a new temporary folder; the old value comes back in the
  // destructor.
  ServerRegistry();
  // The same with the store file `file`, which the test made or chose (no folder of its own).
  explicit ServerRegistry(const std::string& file);
  ~ServerRegistry();
  ServerRegistry(const ServerRegistry&) = delete;
  ServerRegistry& operator=(const ServerRegistry&) = delete;

  // Loads KOTESSEL_BIN_DIR/<module> and runs its DllRegisterServer / DllUnregisterServer.
  // E_FAIL when the module or the export cannot be found.
  HRESULT Register(const std::string& module);
  HRESULT Unregister(const std::string& module);
  // Both modules of the system: KoFramework.so, then KoTessel.so.
  HRESULT RegisterAll();

  // The module's handle (loaded on first use) and an export of it; null when missing.
  HMODULE Module(const std::string& module);
  FARPROC Export(const std::string& module, const char* name);
  // The path the runtime reports for the loaded module (GetModuleFileNameW).
  std::u16string LoadedPath(const std::string& module);

  const std::string& file() const { return file_; }
  // The temporary folder holding the store, for files of the test's own; empty for a store the
  // test chose.
  std::string dir() const { return dir_ ? dir_->path() : std::string(); }

 private:
  friend ServerRegistry& ProcessRegistry();
  std::optional<TempDir> dir_;
  std::string file_;
  std::optional<std::string> saved_;
  std::map<std::string, HMODULE> modules_;
  bool keepModules_ = false;  // the process registry's modules stay loaded to the exit
};

// The registry of the whole test program: KOCOM_REGISTRY points at it from the first call (a
// suite makes that call before any test touches the registry) to the end, when its folder goes;
// what it registered stays loaded.
ServerRegistry& ProcessRegistry();

// KOTESSEL_BIN_DIR/<module> as UTF-16.
std::u16string ModulePath(const std::string& module);

// Under HKEY_CLASSES_ROOT. RegValue: a REG_SZ value (name empty: the default value), nullopt
// when the key or the value is missing or not text.
bool RegKeyExists(const std::u16string& key);
std::optional<std::u16string> RegValue(const std::u16string& key, const std::u16string& name = u"");
// Names of the subkeys / values of a key, sorted; empty when the key is missing. The default
// value shows as an empty name.
std::vector<std::u16string> RegSubkeys(const std::u16string& key);
std::vector<std::u16string> RegValueNames(const std::u16string& key);

// Writes HKCR\CLSID\{clsid}\ProgID = progId and HKCR\<progId>\CLSID, as registration would;
// DeleteProgId removes both keys.
void WriteProgId(REFCLSID clsid, const char16_t* progId);
void DeleteProgId(REFCLSID clsid, const char16_t* progId);

// A GUID in registry form, "{XXXXXXXX-...}".
std::u16string GuidString(REFGUID guid);
// Plain ASCII/UTF-8 text of a UTF-16 string, for messages.
std::string Narrow(const std::u16string& s);

}  // namespace kotest
