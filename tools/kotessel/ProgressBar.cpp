#include "ProgressBar.h"

#include "StderrCapture.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "OutputFile.h"

namespace kotessel::cli {

ProgressBar::ProgressBar(std::string label, int64_t total, bool quiet)
    : label_(std::move(label)), total_(total), enabled_(!quiet && total > 0 && isatty(StderrCapture::terminalFd())) {}

ProgressBar::~ProgressBar() {
  if (enabled_ && !finished_ && lastPermille_ >= 0) end();
}

void ProgressBar::end() {
  std::fflush(stderr);
  OutputFile::showProgress("\n", false);
}

void ProgressBar::update(int64_t done) {
  if (!enabled_) return;
  if (done > total_) done = total_;
  const int permille = static_cast<int>(done * 1000 / total_);
  if (permille == lastPermille_) return;
  lastPermille_ = permille;
  constexpr int width = 40;
  const int filled = permille * width / 1000;
  // One write for the whole line, so a signal ending the line never lands in the middle of a bar.
  std::string line = "\r" + label_ + " [";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(width - filled), '.');
  char percent[16];
  std::snprintf(percent, sizeof percent, "] %3d%%", permille / 10);
  line += percent;
  std::fflush(stderr);
  OutputFile::showProgress(line, true);
}

void ProgressBar::finish() {
  if (!enabled_ || finished_) return;
  update(total_);
  end();
  finished_ = true;
}

}  // namespace kotessel::cli
