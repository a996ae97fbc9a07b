// Blocks SIGXFSZ for the calling thread while it writes, so a file size limit makes write()
// fail with EFBIG instead of killing the process, and swallows the signal the limit raised.
#pragma once

#include <errno.h>
#include <signal.h>
#include <time.h>

namespace kocom::detail {

class FileSizeSignalGuard {
 public:
  FileSizeSignalGuard() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~FileSizeSignalGuard() {
    // Only a signal raised while we blocked it is ours to swallow.
    if (!sigismember(&old_, SIGXFSZ)) {
      sigset_t pending;
      sigemptyset(&pending);
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
        timespec zero{0, 0};
        while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  FileSizeSignalGuard(const FileSizeSignalGuard&) = delete;
  FileSizeSignalGuard& operator=(const FileSizeSignalGuard&) = delete;

 private:
  sigset_t set_;
  sigset_t old_;
};

}  // namespace kocom::detail
