#include "FaultHost.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iomanip>

#include "ModuleReleaseCheck.h"
#include "ServerRegistry.h"

namespace faulttest {

static const bool kReleaseChecked = kotest::CheckModulesReleasedAfterEachTest();

void Findings::ExpectHr(HRESULT got, HRESULT want, const std::string& what) {
  if (got != want)
    text_ << what << ": 0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<unsigned>(got)
          << " instead of 0x" << std::setw(8) << static_cast<unsigned>(want) << std::dec << "\n";
}

std::string InChild(const std::function<void(Findings&)>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    Findings findings;
    try {
      fn(findings);
    } catch (const std::exception& e) {
      findings << "exception: " << e.what() << "\n";
    } catch (...) {
      findings << "unknown exception\n";
    }
    const std::string text = findings.str();
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status))
    text += "child killed by signal " + std::to_string(WTERMSIG(status)) + "\n";
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += "child exited with " + std::to_string(WEXITSTATUS(status)) + "\n";
  return text;
}

bool BecomeNobody() {
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return false;
  return setgroups(0, nullptr) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0 && geteuid() != 0;
}

}  // namespace faulttest
