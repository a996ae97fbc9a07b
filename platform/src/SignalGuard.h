// Blocks SIGXFSZ for the calling thread while it writes, so a file size limit makes write()
// fail with EFBIG instead of killing the process, and swallows the signal the limit raised.
// Without a limit no write raises it, so the common case costs one getrlimit instead of three
// signal calls.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

namespace kocom::detail {

class FileSizeSignalGuard {
 public:
  FileSizeSignalGuard() {
    rlimit limit{};
    active_ = getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
    if (!active_) return;
    sigemptyset(&set_);
    sigaddset(&set_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~FileSizeSignalGuard() {
    if (!active_) return;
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
  bool active_ = false;
  sigset_t set_;
  sigset_t old_;
};

}  // namespace kocom::detail
