// What every CLI suite shares: running the built kotessel with a private registry, expecting
// success or one clear failure line, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

namespace kotest::cli {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The value of "key": in a flat piece of JSON (numbers and strings only).
inline std::string jsonValue(const std::string& json, const std::string& key) {
  std::smatch m;
  const std::regex re("\"" + key + "\": (\"[^\"]*\"|[-0-9.e+]+|null)");
  if (!std::regex_search(json, m, re)) return "<missing " + key + ">";
  std::string v = m[1];
  if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KOCOM_REGISTRY", dir.file("registry").c_str(), 1); }

  kotest::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(KOTESSEL_BIN_DIR) + "/kotessel");
    args.insert(args.begin() + 1, "--quiet");
    return kotest::RunProcess(args);
  }
  kotest::ProcessResult ok(std::vector<std::string> args) {
    kotest::ProcessResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
  // Expects failure with exactly one line on standard error that names `subject`.
  void fails(std::vector<std::string> args, const std::string& subject) {
    kotest::ProcessResult r = run(args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.exitCode, -1) << "crashed";
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(subject), std::string::npos) << r.err;
  }

  kotest::TempDir dir;
};

}  // namespace kotest::cli
