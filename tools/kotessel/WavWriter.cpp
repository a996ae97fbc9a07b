#include "WavWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kotessel::cli {

namespace {
void put16(std::vector<uint8_t>& v, uint16_t x) {
  for (int i = 0; i < 2; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void putTag(std::vector<uint8_t>& v, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(tag[i]));
}
}  // namespace

WavWriter::WavWriter(int fd, bool stream, uint32_t sampleRate, uint16_t channels)
    : fd_(fd), stream_(stream), rate_(sampleRate), channels_(channels) {}

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

std::vector<uint8_t> WavWriter::header(uint32_t sampleRate, uint16_t channels, uint32_t dataBytes) {
  std::vector<uint8_t> h;
  const uint16_t align = static_cast<uint16_t>(channels * 2);
  putTag(h, "RIFF");
  put32(h, dataBytes == 0xFFFFFFFFu ? dataBytes : 36 + dataBytes);
  putTag(h, "WAVE");
  putTag(h, "fmt ");
  put32(h, 16);
  put16(h, 1);
  put16(h, channels);
  put32(h, sampleRate);
  put32(h, sampleRate * align);
  put16(h, align);
  put16(h, 16);
  putTag(h, "data");
  put32(h, dataBytes);
  return h;
}

bool WavWriter::open() {
  // A duplicate, so closing the stdio stream leaves the caller's descriptor open.
  const int fd = ::dup(fd_);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    return false;
  }
  if (stream_) {
    // A regular file behind the stream, not opened for appending: the header's place is known and
    // pwrite can fill in the sizes later without moving the shared offset.
    struct stat st;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND))
      patchAt_ = ::lseek(fd_, 0, SEEK_CUR);
  }
  const auto h = header(rate_, channels_, stream_ ? 0xFFFFFFFFu : 0);
  return std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

bool WavWriter::write(const uint8_t* pcm, size_t bytes) {
  dataBytes_ += bytes;
  return std::fwrite(pcm, 1, bytes, file_) == bytes;
}

bool WavWriter::finish() {
  if (stream_) {
    bool ok = std::fflush(file_) == 0;
    if (ok && patchAt_ >= 0 && dataBytes_ <= 0xFFFFFFFFull - 36) {
      const auto h = header(rate_, channels_, static_cast<uint32_t>(dataBytes_));
      ok = ::pwrite(fd_, h.data(), h.size(), patchAt_) == static_cast<ssize_t>(h.size());
    }
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    return ok;
  }
  if (dataBytes_ > 0xFFFFFFFFull - 36) {
    errno = EFBIG;
    return false;
  }
  const auto h = header(rate_, channels_, static_cast<uint32_t>(dataBytes_));
  bool ok = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
            std::fwrite(h.data(), 1, h.size(), file_) == h.size();
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  return ok;
}

}  // namespace kotessel::cli
