// Runs a program with arguments (no shell) and collects its output; helpers for Debian's ffmpeg.
// Programs are looked up on PATH and read their standard input from /dev/null.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kotest {

struct ProcessResult {
  int exitCode = -1;  // -1 when the program could not be started or was killed
  std::string out;    // standard output, bytes as written
  std::string err;    // standard error
};

ProcessResult RunProcess(const std::vector<std::string>& argv);

// A running child whose standard output and error share one pipe, in the order written.
struct Child {
  pid_t pid = -1;  // -1 when the program could not be started
  int out = -1;    // read end of the shared pipe
};
Child SpawnChild(const std::vector<std::string>& argv);
// Closes the pipe and reaps the child: its exit code, 128 + signal, or -1 without a child.
int WaitChild(Child& child);

struct MergedResult {
  int code = -1;       // as WaitChild
  std::string output;  // standard output and error together
};
MergedResult RunMerged(const std::vector<std::string>& argv);
// True when `program` is found on PATH.
bool HaveProgram(const std::string& program);
// ffmpeg with -nostdin -hide_banner -loglevel error -y prepended to args.
ProcessResult RunFfmpeg(const std::vector<std::string>& args);

}  // namespace kotest
