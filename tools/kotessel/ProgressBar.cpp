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
  std::fputc('\n', stderr);
  std::fflush(stderr);
  OutputFile::setProgressLineOpen(false);
}

void ProgressBar::update(int64_t done) {
  if (!enabled_) return;
  if (done > total_) done = total_;
  const int permille = static_cast<int>(done * 1000 / total_);
  if (permille == lastPermille_) return;
  lastPermille_ = permille;
  OutputFile::setProgressLineOpen(true);
  constexpr int width = 40;
  const int filled = permille * width / 1000;
  // One write for the whole line (standard error is unbuffered), so a signal ending the line
  // never lands in the middle of a bar.
  std::string line = "\r" + label_ + " [";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(width - filled), '.');
  char percent[16];
  std::snprintf(percent, sizeof percent, "] %3d%%", permille / 10);
  line += percent;
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void ProgressBar::finish() {
  if (!enabled_ || finished_) return;
  update(total_);
  end();
  finished_ = true;
}

}  // namespace kotessel::cli
