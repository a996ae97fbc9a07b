// A unique temporary folder (mkdtemp) removed with everything in it when the object dies, also
// when a test took its permissions away.
#pragma once

#include <string>

namespace kotest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::u16string wfile(const std::string& name) const;

 private:
  std::string path_;
};

// Temporary paths are ASCII, so widening is enough here.
inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::u16string TempDir::wfile(const std::string& name) const { return wide(file(name)); }

}  // namespace kotest
