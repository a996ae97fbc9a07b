#include "SpillBuffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kotessel::cli {

namespace {

[[noreturn]] void fail(const char* what, int err) {
  throw std::runtime_error(std::string("temporary file: ") + what + ": " + std::strerror(err));
}

std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A file nobody can open by name: O_TMPFILE, or where the file system lacks it a mkstemp name
// unlinked at once.
int namelessFile() {
  const std::string dir = temporaryFolder();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/kotessel-spill-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) fail(dir.c_str(), errno);
  ::unlink(name.c_str());
  return fd;
}

}  // namespace

SpillBuffer::~SpillBuffer() {
  if (fd_ >= 0) ::close(fd_);
}

void SpillBuffer::append(const char* data, size_t size) {
  if (memory_.capacity() < limit_) memory_.reserve(limit_);  // once: the string never grows past it
  if (memory_.size() + size > limit_) {
    spill(memory_.data(), memory_.size());
    memory_.clear();
    if (size > limit_) return spill(data, size);
  }
  memory_.append(data, size);
}

void SpillBuffer::spill(const char* p, size_t left) {
  if (left == 0) return;
  if (fd_ < 0) fd_ = namelessFile();
  while (left > 0) {
    const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(spilled_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write", n < 0 ? errno : EIO);
    p += n;
    left -= static_cast<size_t>(n);
    spilled_ += static_cast<size_t>(n);
  }
}

void SpillBuffer::drain(const std::function<void(const char*, size_t)>& out) {
  if (spilled_ > 0) {
    // What memory holds goes after the file, which is read back through the same string: one
    // buffer of the limit, never two.
    spill(memory_.data(), memory_.size());
    memory_.resize(limit_);
    for (size_t at = 0; at < spilled_;) {
      const ssize_t n = ::pread(fd_, memory_.data(), std::min(limit_, spilled_ - at), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("read", n < 0 ? errno : EIO);
      out(memory_.data(), static_cast<size_t>(n));
      at += static_cast<size_t>(n);
    }
    if (::ftruncate(fd_, 0) != 0) fail("truncate", errno);
    spilled_ = 0;
  } else if (!memory_.empty()) {
    out(memory_.data(), memory_.size());
  }
  memory_.clear();
}

}  // namespace kotessel::cli
