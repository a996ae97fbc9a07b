// A one-line progress bar on standard error, shown only when it is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace kotessel::cli {

class ProgressBar {
 public:
  ProgressBar(std::string label, int64_t total, bool quiet);
  ~ProgressBar();
  void update(int64_t done);
  void finish();

 private:
  void end();

  std::string label_;
  int64_t total_;
  bool enabled_;
  int lastPermille_ = -1;
  bool finished_ = false;
};

}  // namespace kotessel::cli
