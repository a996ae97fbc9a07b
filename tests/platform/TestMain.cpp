// Every test process gets a registry store of its own, so suites may run in parallel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / "kocom-reg-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 2;
  setenv("KOCOM_REGISTRY", (dir + "/registry").c_str(), 1);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
