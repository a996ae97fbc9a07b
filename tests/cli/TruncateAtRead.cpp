// Preloaded into the CLI: cuts the file KOTEST_TRUNCATE_PATH down to KOTEST_TRUNCATE_TO bytes
// right before its KOTEST_TRUNCATE_AT_READ-th read of a whole DV frame, so an input shrinks at a
// chosen point of a command, the same point on every run.
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

bool IsTarget(int fd, const char* target) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return strcmp(path, target) == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t read(int fd, void* buf, size_t count) {
  using ReadFn = ssize_t (*)(int, void*, size_t);
  static ReadFn real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  static std::atomic<long> frames{0};
  const char* target = getenv("KOTEST_TRUNCATE_PATH");
  const char* at = getenv("KOTEST_TRUNCATE_AT_READ");
  const char* to = getenv("KOTEST_TRUNCATE_TO");
  if (target && at && to && (count == 120000 || count == 144000) && IsTarget(fd, target) && ++frames == atol(at))
    truncate(target, atoll(to));
  return real(fd, buf, count);
}
