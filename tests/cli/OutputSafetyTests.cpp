// A user's files are never lost: every command is run against outputs that name its input, files
// that exist, streams and devices, signals in the middle of the work, and names that are not
// UTF-8; afterwards every file that was there is byte-identical and nothing else was removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CliFixture.h"

extern char** environ;

namespace {

using kotest::ProcessResult;
using namespace kotest::cli;

// Every entry of a folder by name: its kind and its bytes, link target or device number.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string path = e.path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string what;
    if (S_ISREG(st.st_mode))
      what = "file " + std::to_string(st.st_ino) + " " + readFile(path);
    else if (S_ISLNK(st.st_mode))
      what = "link " + std::filesystem::read_symlink(e.path()).string();
    else if (S_ISFIFO(st.st_mode))
      what = "fifo";
    else if (S_ISCHR(st.st_mode))
      what = "char " + std::to_string(st.st_rdev);
    else
      what = "other";
    entries[e.path().filename().string()] = what;
  }
  return entries;
}

// The names in `after` that are temporaries of the CLI.
std::vector<std::string> temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().find(".kotessel-") != std::string::npos) found.push_back(e.path().string());
  return found;
}

// Reads a FIFO on a thread while a command writes into it. A command that never opens the FIFO
// is answered by opening it for writing ourselves, so the reader always ends. The read end is
// open before the constructor returns: a reader thread not yet run when finish() looked for it
// would wait for a writer forever.
class FifoReader {
 public:
  explicit FifoReader(std::string path) : path_(std::move(path)) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    thread_ = std::thread([this, fd] {
      // Until a writer has come, poll waits and does not report the end.
      char buf[65536];
      for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          data_.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          break;
        }
      }
      ::close(fd);
    });
  }
  std::string finish() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    if (thread_.joinable()) thread_.join();
    return data_;
  }

 private:
  std::string path_;
  std::string data_;
  std::thread thread_;
};

class OutputSafety : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    in = dir.file("in.dv");
    keep = dir.file("keep.dv");
    ok({"demo", in, "--seconds", "0.2"});
    ok({"demo", keep, "--seconds", "0.12", "--ntsc"});
  }
  std::string in, keep;
};

struct SafetyCase {
  std::string name;
  std::vector<std::string> args;
  int exitCode;
  bool readsFifo = false;
  std::function<void(const ProcessResult&, const std::string& fifoData)> check = nullptr;
};

TEST_F(OutputSafety, NoCommandLosesAFileItDidNotCreate) {
  const std::string pic = dir.file("pic.ppm"), bad = dir.file("bad.jpg"), sym = dir.file("sym.dv"),
                    hard = dir.file("hard.dv"), fifo = dir.file("fifo"), toStdout = dir.file("stdout.link"),
                    out = dir.file("out.dv"), wav = dir.file("out.wav");
  writeFile(pic, "P6\n720 576\n255\n" + std::string(720 * 576 * 3, '\x60'));
  writeFile(bad, "this is no picture");
  ASSERT_EQ(::symlink("in.dv", sym.c_str()), 0);
  ASSERT_EQ(::link(in.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/stdout", toStdout.c_str()), 0);
  // Private device nodes, so a command that removed one would show it without harming the system.
  const bool root = ::geteuid() == 0;
  const std::string null = dir.file("null"), full = dir.file("full");
  if (root) {
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  }
  const size_t dvBytes = 5 * 144000;
  auto isStreamedWav = [](const std::string& bytes) {
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(40, 4), std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_EQ(bytes.size(), 44u + 9600 * 4);
  };

  std::vector<SafetyCase> cases = {
      {"copy onto its input", {"copy", in, in}, 1},
      {"copy onto its input by ./ path", {"copy", in, dir.path() + "/./in.dv"}, 1},
      {"copy onto a symbolic link to its input, -y", {"-y", "copy", in, sym}, 1},
      {"copy onto a hard link of its input, -y", {"-y", "copy", in, hard}, 1},
      {"audio onto its input, -y", {"-y", "audio", in, "-o", in}, 1},
      {"frames from a hard link", {"-y", "frames", hard, "-o", dir.path(), "--count", "1"}, 0},
      {"copy over an existing file", {"copy", in, keep}, 1},
      {"encode a bad picture over an existing file, -y", {"-y", "encode", pic, bad, "-o", keep}, 1},
      {"encode over an existing file", {"encode", pic, "-o", keep}, 1},
      {"encode in the old order, the output last", {"encode", pic, keep}, 2},
      {"copy of no frame", {"copy", in, out, "--count", "0"}, 1},
      {"copy from past the end", {"copy", in, out, "--start", "5s"}, 1},
      {"audio of an empty range", {"audio", in, "-o", wav, "--duration", "0"}, 1},
      {"audio from NaN", {"audio", in, "-o", wav, "--start", "nan"}, 2},
      {"audio into a FIFO",
       {"audio", in, "-o", fifo},
       0,
       true,
       [&](const ProcessResult&, const std::string& data) { isStreamedWav(data); }},
      {"copy into a FIFO",
       {"copy", in, fifo},
       0,
       true,
       [&](const ProcessResult&, const std::string& data) { EXPECT_EQ(data.size(), dvBytes); }},
      {"audio into a symbolic link to /dev/stdout",
       {"audio", in, "-o", toStdout},
       0,
       false,
       [&](const ProcessResult& r, const std::string&) { isStreamedWav(r.out); }},
      {"copy into a symbolic link to /dev/stdout",
       {"copy", in, toStdout},
       0,
       false,
       [&](const ProcessResult& r, const std::string&) { EXPECT_EQ(r.out.size(), dvBytes); }},
      // Pictures and recordings cannot be streamed: no folder called "-" in the working folder.
      {"frames to standard output",
       {"frames", in, "-o", "-", "--count", "1"},
       1,
       false,
       [&](const ProcessResult&, const std::string&) { EXPECT_FALSE(exists("-")); }},
      {"split to standard output",
       {"split", in, "-o", "-"},
       1,
       false,
       [&](const ProcessResult&, const std::string&) { EXPECT_FALSE(exists("-")); }},
      {"encode a picture of the wrong system into a FIFO",
       {"encode", "--ntsc", pic, "-o", fifo},
       1,
       true,
       [&](const ProcessResult& r, const std::string& data) {
         EXPECT_NE(r.err.find("pic.ppm: picture is 720x576, expected 720x480"), std::string::npos) << r.err;
         EXPECT_EQ(data, "");
       }},
  };
  if (root) {
    cases.push_back({"audio into a private null device", {"audio", in, "-o", null}, 0});
    cases.push_back({"copy into a private null device", {"copy", in, null}, 0});
    cases.push_back({"audio into a private full device", {"audio", in, "-o", full}, 1});
    cases.push_back({"copy into a private full device", {"copy", in, full}, 1});
  }

  const auto before = snapshot(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FifoReader> reader;
    if (c.readsFifo) reader = std::make_unique<FifoReader>(fifo);
    const ProcessResult r = run(c.args);
    const std::string fifoData = reader ? reader->finish() : "";
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    if (c.check) c.check(r, fifoData);
    auto after = snapshot(dir.path());
    after.erase("frame_000000.png");  // the one output a case makes in this folder
    EXPECT_EQ(after, before);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>());
  }
  if (!root) GTEST_SKIP() << "the private device nodes need root; their cases did not run";
}

TEST_F(OutputSafety, OverwriteReplacesOnlyWithYesAndKeepsTheLinkAndMode) {
  const std::string other = dir.file("other.dv"), link = dir.file("link.dv");
  ok({"demo", other, "--seconds", "0.04"});
  ASSERT_EQ(::symlink("other.dv", link.c_str()), 0);
  ASSERT_EQ(::chmod(other.c_str(), 0640), 0);
  const ProcessResult refused = run({"copy", in, link});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("already exists (use -y to overwrite it)"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(other).size(), 144000u);

  ok({"-y", "copy", in, link});
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(other).size(), 5u * 144000);
}

// Starts a program with the signals at their defaults (a test runner may ignore some), its
// standard output into `out` and its standard error thrown away; returns the process id.
pid_t spawnWithDefaultSignals(std::vector<std::string> all, const std::string& out = "/dev/null") {
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

pid_t spawnCli(const std::vector<std::string>& args) {
  std::vector<std::string> all = {std::string(KOTESSEL_BIN_DIR) + "/kotessel", "--quiet"};
  all.insert(all.end(), args.begin(), args.end());
  return spawnWithDefaultSignals(all);
}

// Waits until a temporary in `folder` holds some data: the command is in the middle of its work.
// Gives up at once when `done` (the final output) appears: the command got through unseen.
bool waitForATemporaryToGrow(const std::string& folder, const std::string& done = "") {
  // A minute by the clock, not a count of sleeps: a sanitizer build on a loaded machine may take
  // seconds to start and write its first megabyte.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline && (done.empty() || !exists(done))) {
    for (const auto& t : temporaries(folder)) {
      struct stat st;
      if (::stat(t.c_str(), &st) == 0 && st.st_size > 1000000) return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

TEST_F(OutputSafety, SignalsInTheMiddleLeaveNothingUnderTheFinalName) {
  const std::string clip = dir.file("long.dv"), work = dir.file("work");
  ok({"demo", clip, "--seconds", "60"});
  std::filesystem::create_directory(work);
  struct Case {
    const char* command;
    int signal;
    int exitCode;  // -1: killed
  };
  const Case cases[] = {{"copy", SIGINT, 130},  {"copy", SIGTERM, 143},  {"copy", SIGHUP, 129}, {"copy", SIGKILL, -1},
                        {"audio", SIGINT, 130}, {"audio", SIGTERM, 143}, {"audio", SIGKILL, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + strsignal(c.signal));
    const std::string out = work + "/out";
    // The audio of the clip takes some 50 ms: the command may finish between seeing its temporary
    // grow and the signal. So it is stopped first, and started over when it had got through.
    pid_t pid = -1;
    int status = 0;
    for (int attempt = 0; attempt < 100 && pid < 0; ++attempt) {
      pid = std::string(c.command) == "copy" ? spawnCli({"copy", clip, out}) : spawnCli({"audio", clip, "-o", out});
      ASSERT_GT(pid, 0);
      const bool grew = waitForATemporaryToGrow(work, out);
      ::kill(pid, SIGSTOP);
      ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
      if (grew && WIFSTOPPED(status) && !exists(out) && !temporaries(work).empty()) break;  // caught in the middle
      if (WIFSTOPPED(status)) {
        ::kill(pid, SIGCONT);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      }
      ::unlink(out.c_str());
      for (const auto& t : temporaries(work)) ::unlink(t.c_str());
      pid = -1;
    }
    ASSERT_GT(pid, 0) << "the command never was caught in the middle";
    ::kill(pid, c.signal);
    ::kill(pid, SIGCONT);  // the signal waits while the process is stopped
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.exitCode < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      EXPECT_LE(temporaries(work).size(), 1u);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
      EXPECT_EQ(temporaries(work), std::vector<std::string>());
    }
    EXPECT_FALSE(exists(out)) << "a half output under the final name";
    for (const auto& t : temporaries(work)) ::unlink(t.c_str());
  }
  // A reader that goes away early: SIGPIPE, handled like the others.
  for (const char* command : {"audio", "copy"}) {
    SCOPED_TRACE(command);
    const std::string script = std::string("\"$0\" --quiet ") + command +
                               (std::string(command) == "audio" ? " \"$1\" -o -" : " \"$1\" -") +
                               " | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}";
    const ProcessResult r =
        kotest::RunProcess({"bash", "-c", script, std::string(KOTESSEL_BIN_DIR) + "/kotessel", clip});
    EXPECT_EQ(r.exitCode, 141) << r.err;
  }
}

// The CLI with its standard error on a terminal of the test's own (so the progress bar shows), and
// everything it writes there read until the terminal closes: nothing it wrote before its end is lost.
class OnTerminal {
 public:
  explicit OnTerminal(const std::vector<std::string>& args) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave = ::ptsname(master_);
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls safe between fork and exec.
      ::setsid();
      const int tty = ::open(slave.c_str(), O_RDWR);
      const int null = ::open("/dev/null", O_RDWR);
      if (tty < 0 || null < 0) ::_exit(127);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(tty, 2);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
          shown_.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
          continue;
        else
          break;  // EIO once the last of the terminal's users is gone
      }
    });
  }
  ~OnTerminal() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      end();
    }
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  pid_t pid() const { return pid_; }
  // Stops the CLI; false when it had ended first.
  bool stop() {
    if (::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &last_, WUNTRACED) == pid_ && WIFSTOPPED(last_)) return true;
    ended_ = true;
    return false;
  }
  // Its exit status, once it has ended.
  int end() {
    if (!ended_) {
      ::kill(pid_, SIGCONT);
      while (::waitpid(pid_, &last_, 0) < 0 && errno == EINTR) {
      }
      ended_ = true;
    }
    return last_;
  }
  // All it wrote to the terminal, once it has ended.
  std::string shown() {
    end();
    if (reader_.joinable()) reader_.join();
    return shown_;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  int last_ = 0;
  std::thread reader_;
  std::string shown_;
};

TEST_F(OutputSafety, ASignalEndsTheProgressLine) {
  const std::string clip = dir.file("long.dv"), work = dir.file("work"), out = work + "/out.dv";
  ok({"demo", clip, "--seconds", "30"});
  std::filesystem::create_directory(work);
  const std::string bin = std::string(KOTESSEL_BIN_DIR) + "/kotessel";
  // The copy takes well under a second: it may finish between seeing its temporary grow and the
  // signal. So it is stopped first, and started over when it had got through.
  std::unique_ptr<OnTerminal> cli;
  for (int attempt = 0; attempt < 100 && !cli; ++attempt) {
    cli = std::make_unique<OnTerminal>(std::vector<std::string>{bin, "copy", clip, out});
    ASSERT_GT(cli->pid(), 0);
    const bool grew = waitForATemporaryToGrow(work, out);
    if (cli->stop() && grew && !exists(out) && !temporaries(work).empty()) {
      ::kill(cli->pid(), SIGINT);
      break;  // caught in the middle
    }
    cli.reset();
    ::unlink(out.c_str());
    for (const auto& t : temporaries(work)) ::unlink(t.c_str());
  }
  ASSERT_TRUE(cli) << "the copy never was caught in the middle";
  const int status = cli->end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  const std::string shown = cli->shown();
  const size_t percent = shown.rfind('%');
  ASSERT_NE(percent, std::string::npos) << "no progress bar was shown";
  // The signal may cut a redraw short on a busy terminal; what follows the last whole bar is at
  // most that cut redraw, and then the line's end.
  const std::string tail = shown.substr(percent + 1);
  EXPECT_TRUE(tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\r\n") == 0) << "the progress line was left open";
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 1) << tail;
  EXPECT_TRUE(tail == "\r\n" || tail.rfind("\r", 0) == 0) << tail;
  EXPECT_FALSE(exists(out));
  EXPECT_EQ(temporaries(work), std::vector<std::string>());
}

// `frames` writes its pictures from several threads at once: a signal must not race a worker that
// is creating its next temporary. The race is narrow, so each signal is sent a few times.
TEST_F(OutputSafety, SignalsInTheMiddleOfFramesLeaveNoTemporary) {
  const std::string clip = dir.file("long.dv");
  ok({"demo", clip, "--seconds", "60"});
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " round " + std::to_string(round));
      const std::string pictures = dir.file("pictures");
      std::filesystem::remove_all(pictures);
      const pid_t pid = spawnCli({"frames", clip, "-o", pictures, "--format", "ppm"});
      ASSERT_GT(pid, 0);
      // Until some pictures are out (the command has set up its signal handling by then), by the
      // clock: a sanitizer build on a loaded machine may take seconds to start.
      size_t written = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (written < 40 + 10 * static_cast<size_t>(round) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::error_code ec;
        written = 0;
        for (auto it = std::filesystem::directory_iterator(pictures, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
          ++written;
      }
      ::kill(pid, sig);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
      EXPECT_EQ(temporaries(pictures), std::vector<std::string>());
    }
  }
}

TEST_F(OutputSafety, NamesThatAreNotUtf8RoundTrip) {
  const std::string odd = dir.file("in\xff\xfe.dv"), copy = dir.file("out\xe9.dv"), wav = dir.file("a\x80.wav");
  ok({"demo", odd, "--seconds", "0.12"});
  ok({"copy", odd, copy});
  ok({"audio", copy, "-o", wav});
  EXPECT_EQ(readFile(copy).size(), 3u * 144000);
  EXPECT_EQ(readFile(wav).size(), 44u + 5760 * 4);
  EXPECT_EQ(ok({"probe", copy}).out, copy + ": DV\n");
  // JSON stays UTF-8: the stray byte is written as its escape.
  EXPECT_EQ(jsonValue(ok({"info", copy, "--json"}).out, "file"), dir.path() + "/out\\udce9.dv");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {"a\x80.wav",  "in.dv",    "in\xff\xfe.dv", "keep.dv",
                                             "out\xe9.dv", "registry", "registry.lock"};
  EXPECT_EQ(names, expected);
}

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& data) {
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  const uint32_t crc = crc32(type + data);
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc);
}

TEST_F(OutputSafety, APictureBombIsRefusedBeforeItsPixelsAreAllocated) {
  // 100000 x 100000 RGB: 30 GB once decoded, under a hundred bytes as a file.
  const std::string ihdr("\x00\x01\x86\xA0\x00\x01\x86\xA0\x08\x02\x00\x00\x00", 13);
  const std::string idat("\x78\x9C\x03\x00\x00\x00\x00\x01", 8);
  const std::string png =
      std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) + pngChunk("IEND", "");
  const std::string bomb = dir.file("bomb.png");
  writeFile(bomb, png);
  fails({"encode", bomb, "-o", dir.file("bomb.dv")}, "bomb.png: picture is 100000x100000, expected 720x576");
  EXPECT_FALSE(exists(dir.file("bomb.dv")));
  struct rusage usage;
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "KiB at the peak of a child";
}

// A picture cut short (a copy that stopped, a full disk) is refused naming the file, and nothing
// of the clip is written.
TEST_F(OutputSafety, APictureCutShortIsRefusedNamingIt) {
  const std::string whole = dir.file("whole.png"), cut = dir.file("cut.png");
  ProcessResult made =
      kotest::RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=720x576", "-frames:v", "1", whole});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string bytes = readFile(whole);
  ASSERT_GT(bytes.size(), 1000u);
  writeFile(cut, bytes.substr(0, bytes.size() / 2));
  fails({"encode", whole, cut, "-o", dir.file("cut.dv")}, "cut.png");
  EXPECT_FALSE(exists(dir.file("cut.dv")));
}

}  // namespace
