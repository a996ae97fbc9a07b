// Preloaded into a child: SIGKILL right after its Nth rename (KOTEST_KILL_AT_RENAME=N), so a
// registration is cut short after each save of the registry store in turn.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using RenameFn = int (*)(const char*, const char*);
  static RenameFn real = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
  static std::atomic<int> count{0};
  const int result = real(from, to);
  const char* at = getenv("KOTEST_KILL_AT_RENAME");
  if (at && ++count == atoi(at)) kill(getpid(), SIGKILL);
  return result;
}
