#include "ModuleReleaseCheck.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "kocom/kocom.h"

namespace kotest {

namespace {

using CanUnloadFn = HRESULT (*)();

struct ComModule {
  std::string path;
  CanUnloadFn canUnload;
};

// Every shared object of the process that defines DllCanUnloadNow itself (not through a
// dependency). The export is called as found: a suite may have loaded its module with dlopen
// rather than LoadLibraryW, and loading it again through the runtime would run its DllMain.
std::vector<ComModule> LoadedComModules() {
  std::vector<ComModule> modules;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
        void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr) return 0;
        void* fn = dlsym(handle, "DllCanUnloadNow");
        Dl_info where{};
        if (fn != nullptr && dladdr(fn, &where) != 0 && where.dli_fbase == reinterpret_cast<void*>(info->dlpi_addr))
          static_cast<std::vector<ComModule>*>(out)->push_back({info->dlpi_name, reinterpret_cast<CanUnloadFn>(fn)});
        dlclose(handle);
        return 0;
      },
      &modules);
  return modules;
}

// A module already busy when a test starts was reported by the test that left it so; the ones
// after it are not blamed.
class ReleaseListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { busyBefore_ = ModulesStillInUse(); }

  void OnTestEnd(const testing::TestInfo&) override {
    for (const std::string& path : ModulesStillInUse())
      if (std::find(busyBefore_.begin(), busyBefore_.end(), path) == busyBefore_.end())
        ADD_FAILURE() << "objects or server locks of " << path
                      << " are still alive at the end of the test (DllCanUnloadNow answers S_FALSE)";
  }

  std::vector<std::string> busyBefore_;
};

class ReleaseEnvironment : public testing::Environment {
  void SetUp() override { testing::UnitTest::GetInstance()->listeners().Append(new ReleaseListener); }
};

}  // namespace

std::vector<std::string> ModulesStillInUse() {
  std::vector<std::string> busy;
  for (const ComModule& module : LoadedComModules())
    if (module.canUnload() != S_OK) busy.push_back(module.path);
  return busy;
}

bool CheckModulesReleasedAfterEachTest() {
  static const bool installed = [] {
    testing::AddGlobalTestEnvironment(new ReleaseEnvironment);
    return true;
  }();
  return installed;
}

}  // namespace kotest
