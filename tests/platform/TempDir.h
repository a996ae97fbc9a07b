// A private temporary folder per test, removed with its contents afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>


namespace kotest {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kocom-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::u16string wfile(const std::string& name) const;

 private:
  std::string path_;
};

// Temporary paths are ASCII, so widening is enough here.
inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::u16string TempDir::wfile(const std::string& name) const { return wide(file(name)); }

}  // namespace kotest
