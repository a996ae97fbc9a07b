#include "WavWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kotessel::cli {

namespace {
constexpr uint32_t kSizeOpen = 0xFFFFFFFFu;
constexpr uint64_t kSize64Open = ~0ull;
constexpr uint32_t kFmtBytes = 16;
constexpr uint32_t kDs64Bytes = 28;  // three 64-bit sizes and an empty table's length

void put16(std::vector<uint8_t>& v, uint16_t x) {
  for (int i = 0; i < 2; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put64(std::vector<uint8_t>& v, uint64_t x) {
  for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void putTag(std::vector<uint8_t>& v, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(tag[i]));
}
void putFormat(std::vector<uint8_t>& h, uint32_t sampleRate, uint16_t channels) {
  const uint16_t align = static_cast<uint16_t>(channels * 2);
  putTag(h, "fmt ");
  put32(h, kFmtBytes);
  put16(h, 1);
  put16(h, channels);
  put32(h, sampleRate);
  put32(h, sampleRate * align);
  put16(h, align);
  put16(h, 16);
}
}  // namespace

WavWriter::WavWriter(int fd, bool stream, uint32_t sampleRate, uint16_t channels, Layout layout)
    : fd_(fd), stream_(stream), rate_(sampleRate), channels_(channels), layout_(layout) {}

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

std::vector<uint8_t> WavWriter::header(uint32_t sampleRate, uint16_t channels, uint32_t dataBytes) {
  std::vector<uint8_t> h;
  putTag(h, "RIFF");
  put32(h, dataBytes == kSizeOpen ? dataBytes : 36 + dataBytes);
  putTag(h, "WAVE");
  putFormat(h, sampleRate, channels);
  putTag(h, "data");
  put32(h, dataBytes);
  return h;
}

std::vector<uint8_t> WavWriter::rf64Header(uint32_t sampleRate, uint16_t channels, uint64_t dataBytes) {
  constexpr uint64_t kHeaderBytes = 12 + 8 + kDs64Bytes + 8 + kFmtBytes + 8;  // 80
  const bool open = dataBytes == kSize64Open;
  std::vector<uint8_t> h;
  // The 32-bit sizes say "see ds64".
  putTag(h, "RF64");
  put32(h, kSizeOpen);
  putTag(h, "WAVE");
  putTag(h, "ds64");
  put32(h, kDs64Bytes);
  put64(h, open ? kSize64Open : kHeaderBytes - 8 + dataBytes);
  put64(h, dataBytes);
  put64(h, open ? kSize64Open : dataBytes / (channels * 2u));  // sample frames
  put32(h, 0);
  putFormat(h, sampleRate, channels);
  putTag(h, "data");
  put32(h, kSizeOpen);
  return h;
}

std::vector<uint8_t> WavWriter::headerFor(uint64_t dataBytes) const {
  if (layout_ == Layout::Rf64) return rf64Header(rate_, channels_, dataBytes);
  return header(rate_, channels_, dataBytes == kSize64Open ? kSizeOpen : static_cast<uint32_t>(dataBytes));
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
    if (patchAt_ < 0) layout_ = Layout::Riff;
  }
  const auto h = headerFor(stream_ ? kSize64Open : 0);
  return std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

bool WavWriter::write(const uint8_t* pcm, size_t bytes) {
  dataBytes_ += bytes;
  return std::fwrite(pcm, 1, bytes, file_) == bytes;
}

bool WavWriter::finish() {
  const bool fits = layout_ == Layout::Rf64 || dataBytes_ <= kRiffDataLimit;
  if (stream_) {
    bool ok = std::fflush(file_) == 0;
    if (ok && patchAt_ >= 0 && fits) {
      const auto h = headerFor(dataBytes_);
      ok = ::pwrite(fd_, h.data(), h.size(), patchAt_) == static_cast<ssize_t>(h.size());
    }
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    return ok;
  }
  if (!fits) {
    errno = EFBIG;
    return false;
  }
  const auto h = headerFor(dataBytes_);
  bool ok = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
            std::fwrite(h.data(), 1, h.size(), file_) == h.size();
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  return ok;
}

}  // namespace kotessel::cli
