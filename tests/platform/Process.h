// Starting the helper and tool executables from tests.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Handed to posix_spawn, so a child sees variables the tests set with setenv, such as
// KOCOM_REGISTRY.
extern char** environ;

namespace kotest {

struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the child's stdout and stderr
};

inline Child spawn(const std::vector<std::string>& args) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Both streams share one pipe, so their output arrives merged.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to drop its write end, or readAll would never see the end of the output.
  close(fds[1]);
  c.out = fds[0];
  return c;
}

inline std::string readAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Exit code, or 128 + signal.
inline int wait(Child& c) {
  int status = 0;
  // Output still unread is lost here, so callers that want it read first.
  if (c.out >= 0) close(c.out);
  c.out = -1;
  if (waitpid(c.pid, &status, 0) != c.pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Result {
  int code;
  std::string output;
};

inline Result run(const std::vector<std::string>& args) {
  Child c = spawn(args);
  if (c.pid < 0) return {-1, "spawn failed"};
  // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
  // waiting for it first would hang both.
  std::string out = readAll(c.out);
  return {wait(c), out};
}

}  // namespace kotest
