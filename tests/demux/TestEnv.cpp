#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ModuleReleaseCheck.h"
#include "TempDir.h"

namespace demuxtest {

// Every test ends with each loaded module unloadable: no object or lock left behind.
static const bool kReleaseChecked = kotest::CheckModulesReleasedAfterEachTest();
namespace {

class RegistryEnvironment : public ::testing::Environment {
 public:
  RegistryEnvironment() { setenv("KOCOM_REGISTRY", dir_.file("registry").c_str(), 1); }
  const std::string& dir() const { return dir_.path(); }

 private:
  kotest::TempDir dir_;
};

RegistryEnvironment* Env() {
  // Registered once, before main runs any test; gtest owns and deletes it.
  static RegistryEnvironment* env =
      static_cast<RegistryEnvironment*>(::testing::AddGlobalTestEnvironment(new RegistryEnvironment));
  return env;
}
const bool kRegistered = (Env(), true);

}  // namespace

const std::string& TempDir() { return Env()->dir(); }

HRESULT RegisterModule(const std::string& path) {
  HMODULE m = LoadLibraryW(kotest::wide(path).c_str());
  if (!m) return E_FAIL;
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m, "DllRegisterServer"));
  return reg ? reg() : E_FAIL;
}

}  // namespace demuxtest
