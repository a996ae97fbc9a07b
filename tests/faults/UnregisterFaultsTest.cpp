// Unregistering removes every key of both servers whatever state a registration left: after a
// complete one (twice in a row), and after one killed right after each save of the store.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Process.h"
#include "TempDir.h"

namespace faulttest {
namespace {

const std::string kCli = std::string(KOTESSEL_BIN_DIR) + "/kotessel";

// The servers' keys: those below the top level (\CLSID\{...}) and the ProgIDs (\KoTessel.Tessel).
std::string ServerKeys(const std::string& store) {
  std::ifstream f(store);
  std::string line, keys;
  while (std::getline(f, line)) {
    if (line.rfind("key ", 0) != 0) continue;
    const std::string path = line.substr(line.find(' ', 4) + 1);
    const bool nested = path.find('\\', 1) != std::string::npos;
    const bool progId = !nested && path.find('.') != std::string::npos;
    if (nested || progId) keys += path + "\n";
  }
  return keys;
}

class Unregistration : public testing::Test {
 protected:
  void TearDown() override {
    unsetenv("LD_PRELOAD");
    unsetenv("KOTEST_KILL_AT_RENAME");
    unsetenv("KOCOM_REGISTRY");
  }
  kotest::ProcessResult Cli(const std::string& command, int killAt = 0) {
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string asanBefore = asan ? asan : "";
    if (killAt > 0) {
      setenv("LD_PRELOAD", KOTEST_KILL_AT_RENAME_SHIM, 1);
      setenv("KOTEST_KILL_AT_RENAME", std::to_string(killAt).c_str(), 1);
      // In the sanitizer build the shim comes before the sanitizer's runtime, which then
      // refuses to start unless told that the order is intended.
      setenv("ASAN_OPTIONS", (asanBefore + ":verify_asan_link_order=0").c_str(), 1);
    }
    kotest::ProcessResult r = kotest::RunProcess({kCli, command});
    unsetenv("LD_PRELOAD");
    unsetenv("KOTEST_KILL_AT_RENAME");
    if (asan)
      setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
    return r;
  }
  kotest::TempDir dir_;
};

TEST_F(Unregistration, TwiceAndAfterARegistrationKilledAtEachStepLeavesNoKeyOfEitherServer) {
  // Kill after the 1st, 2nd, ... save until the registration gets through whole.
  bool whole = false;
  for (int step = 1; step < 40 && !whole; ++step) {
    SCOPED_TRACE("killed after save " + std::to_string(step));
    const std::string store = dir_.file("registry" + std::to_string(step));
    setenv("KOCOM_REGISTRY", store.c_str(), 1);
    const kotest::ProcessResult reg = Cli("register", step);
    whole = reg.exitCode == 0;
    if (!whole)
      EXPECT_EQ(reg.exitCode, -1) << "registration failed instead of being killed: " << reg.err;
    else
      EXPECT_NE(ServerKeys(store), "") << "the store holds no key of the servers after registering";
    for (int round = 1; round <= 2; ++round) {
      const kotest::ProcessResult unreg = Cli("unregister");
      EXPECT_EQ(unreg.exitCode, 0) << "unregistration " << round << ": " << unreg.err;
    }
    EXPECT_EQ(ServerKeys(store), "");
  }
  EXPECT_TRUE(whole) << "the registration never got through";
}

}  // namespace
}  // namespace faulttest
