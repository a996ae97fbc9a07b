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
  if (memory_.capacity() < limit_) memory_.reserve(limit_);  // once: no doubling past the limit
  memory_.append(data, size);
  if (memory_.size() >= limit_) spill();
}

void SpillBuffer::spill() {
  if (fd_ < 0) fd_ = namelessFile();
  const char* p = memory_.data();
  size_t left = memory_.size();
  while (left > 0) {
    const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(spilled_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write", n < 0 ? errno : EIO);
    p += n;
    left -= static_cast<size_t>(n);
    spilled_ += static_cast<size_t>(n);
  }
  memory_.clear();
}

void SpillBuffer::drain(const std::function<void(const char*, size_t)>& out) {
  if (spilled_ > 0) {
    std::string piece(limit_, '\0');
    for (size_t at = 0; at < spilled_;) {
      const ssize_t n = ::pread(fd_, piece.data(), std::min(piece.size(), spilled_ - at), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("read", n < 0 ? errno : EIO);
      out(piece.data(), static_cast<size_t>(n));
      at += static_cast<size_t>(n);
    }
    if (::ftruncate(fd_, 0) != 0) fail("truncate", errno);
    spilled_ = 0;
  }
  if (!memory_.empty()) out(memory_.data(), memory_.size());
  memory_.clear();
}

}  // namespace kotessel::cli
