#include "OutputFile.h"

#include "StderrCapture.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace kotessel::cli {

namespace {

// The temporaries a signal must remove. A slot is armed with the temporary's name before the file
// is created and with its identity once it exists, so the handler removes only our own file.
enum SlotState : int { kFree = 0, kFilling, kReserved, kArmed, kTaken };

struct Slot {
  std::atomic<int> state{kFree};
  dev_t dev = 0;
  ino_t ino = 0;
  char path[PATH_MAX] = {};
};

constexpr int kSlots = 64;  // a few at a time: one per picture worker and one per command output
// Zero at load time (constinit): filling 64 slots of 4 KiB at start would touch each page.
constinit Slot g_slots[kSlots];
std::atomic<bool> g_progressLine{false};
// Threads between reserving a slot and arming it, or writing the progress line. The handler waits
// for them, so a temporary that another thread is creating at the moment of the signal is removed
// too, its line end comes after the last bar, and once `g_ending` is set neither is begun.
std::atomic<bool> g_ending{false};
std::atomic<int> g_creating{0};
thread_local bool t_creating = false;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

int reserveSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kReserved);
    return i;
  }
  return -1;
}

void armSlot(int i, dev_t dev, ino_t ino) {
  g_slots[i].state.store(kFilling);
  g_slots[i].dev = dev;
  g_slots[i].ino = ino;
  g_slots[i].state.store(kArmed);
}

void freeSlot(int i) {
  if (i < 0) return;
  int s = g_slots[i].state.load();
  // A slot the handler has taken stays taken: the process is ending.
  while ((s == kReserved || s == kArmed) && !g_slots[i].state.compare_exchange_weak(s, kFree)) {
  }
}

// Brackets the creation of a temporary, or a write of the progress line, against the signal handler.
class Creating {
 public:
  Creating() {
    g_creating.fetch_add(1);
    t_creating = true;
    if (g_ending.load()) {
      // The handler is removing the temporaries and ends the process: create nothing more.
      t_creating = false;
      g_creating.fetch_sub(1);
      for (;;) ::pause();
    }
  }
  ~Creating() {
    t_creating = false;
    g_creating.fetch_sub(1);
  }
  Creating(const Creating&) = delete;
  Creating& operator=(const Creating&) = delete;
};

extern "C" void removeTemporariesAndExit(int sig) {
  g_ending.store(true);
  // A thread interrupted here by its own signal creates nothing more; the others finish what they
  // began (an open, no more), within a bound in case one is stopped.
  const int self = t_creating ? 1 : 0;
  for (int i = 0; i < 20000 && g_creating.load() > self; ++i) {
    const struct timespec pause = {0, 100000};
    ::nanosleep(&pause, nullptr);
  }
  if (g_progressLine.load()) {
    // The terminal itself: what goes through the capture's pipe would not arrive before the exit.
    const ssize_t ignored = ::write(StderrCapture::terminalFd(), "\n", 1);
    (void)ignored;
  }
  for (auto& slot : g_slots) {
    int s = slot.state.load();
    if ((s != kReserved && s != kArmed) || !slot.state.compare_exchange_strong(s, kTaken)) continue;
    struct stat st;
    if (::lstat(slot.path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (s == kArmed && (st.st_dev != slot.dev || st.st_ino != slot.ino)) continue;
    ::unlink(slot.path);
  }
  _exit(128 + sig);
}

[[noreturn]] void fail(const std::string& path, const std::string& why) { throw std::runtime_error(path + ": " + why); }

[[noreturn]] void failErrno(const std::string& path, int err) { fail(path, std::strerror(err)); }

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `.NAME.kotessel-PID-RANDOM.part` beside the final name: hidden, plainly not the output, and
// unique to this process. NAME is cut so the whole stays within a file name's limit.
std::string temporaryName(const std::string& finalPath) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[8] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    for (auto& b : random) b = static_cast<unsigned char>(std::rand());
  std::string tag;
  for (unsigned char b : random) tag += kAlphabet[b % (sizeof kAlphabet - 1)];
  return folderOf(finalPath) + "/." + nameOf(finalPath).substr(0, 180) + ".kotessel-" + std::to_string(::getpid()) +
         "-" + tag + ".part";
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

OutputFile::OutputFile(std::string path, const std::vector<std::string>& inputs, bool overwrite, bool streamable)
    : path_(std::move(path)), final_(path_), overwrite_(overwrite) {
  if (path_.empty()) throw std::runtime_error("the output name is empty");
  struct stat target;
  bool present = false;
  if (path_ == "-") {
    kind_ = Kind::Stream;
    fd_ = STDOUT_FILENO;
    ownsFd_ = false;
    present = ::fstat(STDOUT_FILENO, &target) == 0;
  } else {
    struct stat link;
    if (::lstat(path_.c_str(), &link) != 0) {
      if (errno != ENOENT) failErrno(path_, errno);
    } else {
      present = true;
      target = link;
      if (S_ISLNK(link.st_mode)) {
        if (::stat(path_.c_str(), &target) != 0)
          fail(path_, errno == ENOENT ? "a symbolic link to nothing; not written through" : std::strerror(errno));
        // The link stays; its target is the file replaced.
        if (S_ISREG(target.st_mode)) {
          char* resolved = ::realpath(path_.c_str(), nullptr);
          if (!resolved) failErrno(path_, errno);
          final_ = resolved;
          std::free(resolved);
        }
      }
      if (S_ISDIR(target.st_mode)) fail(path_, "is a directory");
      if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode))
        kind_ = Kind::Stream;
      else if (!S_ISREG(target.st_mode))
        fail(path_, "is neither a regular file nor a stream (FIFO or character device)");
    }
  }
  if (present) {
    for (const auto& input : inputs) {
      struct stat in;
      const bool known = input == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(input.c_str(), &in) == 0;
      if (known && sameFile(in, target)) fail(path_, "is the same file as the input " + input + "; not written");
    }
  }
  if (kind_ == Kind::Stream) {
    if (!streamable) fail(path_, "is a stream, and this output must be a regular file");
    return;
  }
  if (present) {
    if (!overwrite_) fail(path_, "already exists (use -y to overwrite it)");
    exists_ = true;
    existingMode_ = target.st_mode & 07777;
  }
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
  closeFd();
  if (scratch_ >= 0) ::close(scratch_);
}

int OutputFile::open() {
  if (fd_ >= 0) return fd_;
  if (kind_ == Kind::Stream) {
    // No O_CREAT, no O_TRUNC: a stream is written as it is.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) failErrno(path_, errno);
    return fd_;
  }
  Creating creating;
  for (int attempt = 0; attempt < 32; ++attempt) {
    const std::string temp = temporaryName(final_);
    slot_ = reserveSlot(temp);
    if (slot_ < 0) fail(path_, "the temporary's name is too long, or too many outputs are open");
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = temp;
      break;
    }
    const int err = errno;
    freeSlot(slot_);
    slot_ = -1;
    if (err != EEXIST) failErrno(path_, err);
  }
  if (fd_ < 0) failErrno(path_, EEXIST);
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    discard();
    failErrno(path_, err);
  }
  tempDev_ = st.st_dev;
  tempIno_ = st.st_ino;
  armSlot(slot_, tempDev_, tempIno_);
  // A replaced file keeps its permissions.
  if (exists_) ::fchmod(fd_, existingMode_);
  return fd_;
}

std::string OutputFile::writerPath() {
  open();
  if (kind_ == Kind::File) return temp_;
  if (scratch_ < 0) {
    scratch_ = ::memfd_create("kotessel-relay", MFD_CLOEXEC);
    if (scratch_ < 0) failErrno(path_, errno);
  }
  return "/proc/self/fd/" + std::to_string(scratch_);
}

void OutputFile::relay() {
  if (scratch_ < 0) return;
  struct stat st;
  if (::fstat(scratch_, &st) != 0) failErrno(path_, errno);
  std::vector<char>& buffer = relayBuffer_;
  buffer.resize(1 << 20);
  while (relayed_ < st.st_size) {
    const size_t want = static_cast<size_t>(std::min<off_t>(st.st_size - relayed_, static_cast<off_t>(buffer.size())));
    const ssize_t n = ::pread(scratch_, buffer.data(), want, relayed_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failErrno(path_, n < 0 ? errno : EIO);
    if (!writeAll(fd_, buffer.data(), static_cast<size_t>(n))) failErrno(path_, errno);
    // What has gone out is freed, so memory stays flat however long the stream.
    ::fallocate(scratch_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, relayed_, n);
    relayed_ += n;
  }
}

void OutputFile::reserve(off_t bytes) {
  open();
  if (kind_ != Kind::File || bytes <= 0) return;
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0) reserved_ = bytes;
}

void OutputFile::write(const char* data, size_t size) {
  if (!writeAll(open(), data, size)) failErrno(path_, errno);
}

void OutputFile::commit() {
  if (committed_) return;
  if (kind_ == Kind::Stream) {
    open();
    relay();
    committed_ = true;
    return;
  }
  open();
  struct stat written;
  if (reserved_ > 0 && ::fstat(fd_, &written) == 0 && written.st_size < reserved_)
    ::ftruncate(fd_, written.st_size);  // the blocks set aside past the end go back
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    discard();
    failErrno(path_, err);
  }
  struct stat st;
  if (::lstat(temp_.c_str(), &st) != 0 || st.st_dev != tempDev_ || st.st_ino != tempIno_) {
    freeSlot(slot_);
    slot_ = -1;
    temp_.clear();
    fail(path_, "the temporary file was replaced while writing; nothing renamed");
  }
  int rc;
  if (overwrite_) {
    rc = ::rename(temp_.c_str(), final_.c_str());
  } else {
    rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
      // A file system without the no-replace rename: a hard link also refuses an existing name.
      rc = ::link(temp_.c_str(), final_.c_str());
      if (rc == 0) ::unlink(temp_.c_str());
    }
  }
  if (rc != 0) {
    const int err = errno;
    discard();
    if (err == EEXIST) fail(path_, "appeared while writing and is left as it is (use -y to overwrite it)");
    failErrno(path_, err);
  }
  freeSlot(slot_);
  slot_ = -1;
  temp_.clear();
  committed_ = true;
}

void OutputFile::closeFd() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
}

void OutputFile::discard() {
  if (!temp_.empty()) {
    closeFd();
    struct stat st;
    if (::lstat(temp_.c_str(), &st) == 0 && st.st_dev == tempDev_ && st.st_ino == tempIno_) ::unlink(temp_.c_str());
    temp_.clear();
  }
  freeSlot(slot_);
  slot_ = -1;
}

void OutputFile::installSignalHandlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old;
    // A signal the parent chose to ignore (nohup, a background job) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN && sig != SIGPIPE) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = removeTemporariesAndExit;
    sigfillset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

void OutputFile::showProgress(const std::string& text, bool lineOpen) {
  Creating writing;
  // Open before the bar is out: a signal in between ends a line that has no bar yet, which is harmless.
  if (lineOpen) g_progressLine.store(true);
  const ssize_t ignored = ::write(StderrCapture::terminalFd(), text.data(), text.size());
  (void)ignored;
  if (!lineOpen) g_progressLine.store(false);
}

bool OutputFile::progressLineOpen() { return g_progressLine.load(); }

}  // namespace kotessel::cli
