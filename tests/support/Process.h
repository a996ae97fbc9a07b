// Runs a program with arguments (no shell) and collects its output; helpers for Debian's ffmpeg.
#pragma once

#include <string>
#include <vector>

namespace kotest {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not be started or was killed
    std::string out;    // standard output, bytes as written
    std::string err;    // standard error
};

ProcessResult RunProcess(const std::vector<std::string>& argv);
// True when `program` is found on PATH.
bool HaveProgram(const std::string& program);
// ffmpeg with -nostdin -hide_banner -loglevel error -y prepended to args.
ProcessResult RunFfmpeg(const std::vector<std::string>& args);

}  // namespace kotest
