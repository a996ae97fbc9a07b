// Removes an output file that was not completed, so a failed command leaves no half-written
// output behind; commit() keeps it. Standard output ("-") is never touched.
#pragma once

#include <string>

namespace kotessel::cli {

class OutputGuard {
 public:
  explicit OutputGuard(std::string path) : path_(std::move(path)) {}
  ~OutputGuard();
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;
  void commit() { committed_ = true; }

 private:
  std::string path_;
  bool committed_ = false;
};

}  // namespace kotessel::cli
