// The check every module suite relies on: a module with an object alive is reported, and is no
// longer once the object is gone.
#include <gtest/gtest.h>

#include <algorithm>

#include "FaultHost.h"
#include "ModuleReleaseCheck.h"
#include "ServerRegistry.h"

namespace faulttest {
namespace {

TEST(ReleaseCheck, ReportsAModuleWhileOneOfItsObjectsLives) {
  kotest::ServerRegistry registry;
  ASSERT_EQ(registry.RegisterAll(), S_OK);
  auto busy = [] {
    const auto paths = kotest::ModulesStillInUse();
    return std::any_of(paths.begin(), paths.end(),
                       [](const std::string& p) { return p.find("KoTessel.so") != std::string::npos; });
  };
  ComPtr<IDVDemuxer> demuxer;
  ASSERT_EQ(CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDemuxer, demuxer.put_void()),
            S_OK);
  EXPECT_TRUE(busy());
  demuxer.reset();
  EXPECT_FALSE(busy());
}

}  // namespace
}  // namespace faulttest
