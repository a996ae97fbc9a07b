#include "InputSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kotessel::cli {

namespace {

std::string label(const std::string& name) { return name == "-" ? "standard input" : name; }

std::runtime_error failure(const std::string& what, int err) {
  return std::runtime_error(what + ": " + std::strerror(err));
}

// An unlinked file in `folder` that is gone when closed: O_TMPFILE, or a name removed at once
// where the file system lacks it.
int unlinkedFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/.kotessel-spool-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

std::string spoolFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

bool InputSpool::needed(const std::string& name) {
  if (name == "-") return true;
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

InputSpool::InputSpool(const std::string& name, const std::string& folder) {
  int source = STDIN_FILENO;
  if (name != "-") {
    source = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) throw failure(name, errno);
  }
  struct stat st;
  if (source == STDIN_FILENO && ::fstat(source, &st) == 0 && S_ISREG(st.st_mode)) {
    // Already a file: the server reads it where it is, from its start.
    if (st.st_size == 0) throw std::runtime_error("standard input: is empty (0 bytes)");
    serverPath_ = "/proc/self/fd/0";
    return;
  }
  // Both descriptors are closed on every way out, the spool only when it is not handed on.
  auto closeAll = [&] {
    if (source != STDIN_FILENO) ::close(source);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  };
  const std::string where = spoolFolder(folder);
  fd_ = unlinkedFile(where);
  if (fd_ < 0) {
    const int err = errno;
    closeAll();
    throw failure(where + ": cannot make the spool for " + label(name), err);
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      closeAll();
      throw failure(label(name), err);
    }
    for (ssize_t off = 0; off < got;) {
      const ssize_t put = ::write(fd_, buffer.data() + off, static_cast<size_t>(got - off));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        const int err = put < 0 ? errno : EIO;
        closeAll();
        throw failure(where + ": spooling " + label(name), err);
      }
      off += put;
      spooled_ += static_cast<uint64_t>(put);
    }
  }
  if (source != STDIN_FILENO) ::close(source);
  if (spooled_ == 0) {
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error(label(name) + ": is empty (nothing arrived)");
  }
  serverPath_ = "/proc/self/fd/" + std::to_string(fd_);
}

InputSpool::~InputSpool() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kotessel::cli
