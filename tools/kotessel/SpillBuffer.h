// Bytes held back until they can go out: in memory up to a limit, beyond it in a file of our
// own that has no name (made and unlinked at once in $TMPDIR or /tmp), so holding back the
// markup of a long run costs disk, not memory, and no user's path is ever touched.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kotessel::cli {

class SpillBuffer {
 public:
  explicit SpillBuffer(size_t memoryLimit = size_t{256} << 10) : limit_(memoryLimit) {}
  ~SpillBuffer();
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  // Throws std::runtime_error when the file cannot be made or written.
  void append(const char* data, size_t size);
  size_t size() const { return spilled_ + memory_.size(); }
  // Hands every byte held, in order and in pieces of at most `memoryLimit`, to `out`; then
  // holds nothing (the file is kept for the next use, emptied).
  void drain(const std::function<void(const char*, size_t)>& out);

 private:
  void spill(const char* data, size_t size);  // appends to the file

  size_t limit_;
  std::string memory_;
  int fd_ = -1;
  size_t spilled_ = 0;  // bytes in the file
};

}  // namespace kotessel::cli
