#include "dvmeta/WavReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dvmeta {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kSizeOpen = 0xFFFFFFFFu;
constexpr uint64_t kSize64Open = ~0ull;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }
bool Tag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

WavFormat ParseWavHeader(const uint8_t* data, size_t size, int64_t fileSize) {
  // RF64 (EBU Tech 3306) and its twin BW64 keep the sizes past 4 GiB in a ds64 chunk.
  const bool rf64 = size >= 12 && (Tag(data, "RF64") || Tag(data, "BW64"));
  if (size < 12 || !(Tag(data, "RIFF") || rf64) || !Tag(data + 8, "WAVE")) throw WavError("not a RIFF WAVE file");
  bool haveFormat = false;
  bool haveDs64 = false;
  uint64_t ds64DataBytes = 0;
  WavFormat f;
  size_t at = 12;
  while (true) {
    if (at + 8 > size)
      throw WavError(size >= kWavHeaderWindow
                         ? "no data chunk in the first " + std::to_string(kWavHeaderWindow) + " bytes"
                         : "no data chunk");
    const uint8_t* chunk = data + at;
    const uint32_t bytes = Get32(chunk + 4);
    if (rf64 && Tag(chunk, "ds64")) {
      if (bytes < 24 || bytes > size - at - 8) throw WavError("ds64 chunk cut short");
      ds64DataBytes = Get64(chunk + 16);
      haveDs64 = true;
    } else if (Tag(chunk, "fmt ")) {
      if (bytes < 16 || bytes > size - at - 8) throw WavError("format chunk cut short");
      const uint8_t* fmt = chunk + 8;
      uint16_t tag = Get16(fmt);
      // The extensible form names its format in the first two bytes of a sub-format GUID.
      if (tag == kFormatExtensible && bytes >= 40 && Get16(fmt + 16) >= 22) tag = Get16(fmt + 24);
      const int channels = Get16(fmt + 2), bits = Get16(fmt + 14);
      const uint32_t rate = Get32(fmt + 4);
      if (tag != kFormatPcm) throw WavError("not PCM (format " + std::to_string(tag) + ")");
      if (bits != 16) throw WavError(std::to_string(bits) + "-bit samples: DV carries 16-bit PCM");
      if (channels != 1 && channels != 2)
        throw WavError(std::to_string(channels) + " channels: DV takes mono or stereo here");
      if (rate != 48000 && rate != 44100 && rate != 32000)
        throw WavError(std::to_string(rate) + " Hz: DV carries 48000, 44100 or 32000 Hz, and the WAV is not resampled");
      if (Get16(fmt + 12) != channels * 2) throw WavError("block size does not match the channels");
      f.sampleRate = static_cast<int>(rate);
      f.channels = channels;
      haveFormat = true;
    } else if (Tag(chunk, "data")) {
      if (!haveFormat) throw WavError("no format chunk before the samples");
      f.dataOffset = at + 8;
      const uint64_t frame = static_cast<uint64_t>(f.channels) * 2;
      uint64_t dataBytes = bytes;
      if (rf64 && bytes == kSizeOpen) {
        if (!haveDs64) throw WavError("an RF64 file without its ds64 chunk before the samples");
        dataBytes = ds64DataBytes;
      }
      if (dataBytes == kSizeOpen || dataBytes == kSize64Open) {
        f.dataToEnd = true;
        if (fileSize >= 0)
          f.dataBytes = (static_cast<uint64_t>(fileSize) - std::min<uint64_t>(fileSize, f.dataOffset)) / frame * frame;
      } else {
        if (fileSize >= 0 && f.dataOffset + dataBytes > static_cast<uint64_t>(fileSize))
          throw WavError("the data chunk claims " + std::to_string(dataBytes) + " bytes, the file holds " +
                         std::to_string(static_cast<uint64_t>(fileSize) - std::min<uint64_t>(fileSize, f.dataOffset)));
        f.dataBytes = dataBytes / frame * frame;
      }
      return f;
    }
    // Chunks are padded to an even size.
    const uint64_t next = at + 8 + static_cast<uint64_t>(bytes) + (bytes & 1);
    if (next > size) {
      if (fileSize >= 0 && next > static_cast<uint64_t>(fileSize))
        throw WavError("a chunk runs past the end of the file");
      throw WavError("no data chunk in the first " + std::to_string(kWavHeaderWindow) + " bytes");
    }
    at = static_cast<size_t>(next);
  }
}

WavReader::WavReader(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) throw std::runtime_error(path + ": " + std::strerror(errno));
  struct stat st;
  const int64_t fileSize = ::fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
  std::vector<uint8_t> head(static_cast<size_t>(fileSize >= 0 ? std::min<int64_t>(fileSize, kWavHeaderWindow)
                                                              : static_cast<int64_t>(kWavHeaderWindow)));
  const size_t got = std::fread(head.data(), 1, head.size(), file_);
  if (std::ferror(file_)) {
    std::fclose(file_);
    throw std::runtime_error(path + ": " + std::strerror(errno));
  }
  try {
    format_ = ParseWavHeader(head.data(), got, fileSize);
  } catch (const WavError& e) {
    std::fclose(file_);
    throw WavError(path + ": " + e.what());
  }
  pending_.assign(head.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(format_.dataOffset, got)),
                  head.begin() + static_cast<std::ptrdiff_t>(got));
  left_ = format_.dataBytes;
  bounded_ = !format_.dataToEnd || fileSize >= 0;
}

WavReader::~WavReader() {
  if (file_) std::fclose(file_);
}

// Makes `bytes` bytes available in pending_ from pendingAt_ on, as far as the samples go.
size_t WavReader::Fill(size_t bytes) {
  if (pendingAt_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_));
    pendingAt_ = 0;
  }
  while (pending_.size() < bytes && !eof_) {
    const size_t want = bytes - pending_.size();
    const size_t old = pending_.size();
    pending_.resize(old + want);
    const size_t got = std::fread(pending_.data() + old, 1, want, file_);
    pending_.resize(old + got);
    if (got < want) {
      if (std::ferror(file_)) throw std::runtime_error(path_ + ": " + std::strerror(errno));
      eof_ = true;
    }
  }
  return std::min(bytes, pending_.size());
}

size_t WavReader::Read(size_t frames, std::vector<int16_t>* stereo) {
  // In pieces, so a large request costs no more memory than its samples.
  constexpr size_t kPieceFrames = 16384;
  const size_t frameBytes = static_cast<size_t>(format_.channels) * 2;
  size_t total = 0;
  while (total < frames) {
    uint64_t wanted = static_cast<uint64_t>(std::min(frames - total, kPieceFrames)) * frameBytes;
    if (bounded_) wanted = std::min(wanted, left_);
    const size_t have = Fill(static_cast<size_t>(wanted)) / frameBytes;
    const uint8_t* p = pending_.data();
    for (size_t i = 0; i < have; ++i, p += frameBytes) {
      const int16_t left = static_cast<int16_t>(Get16(p));
      stereo->push_back(left);
      stereo->push_back(format_.channels == 2 ? static_cast<int16_t>(Get16(p + 2)) : left);
    }
    pendingAt_ = have * frameBytes;
    left_ -= std::min<uint64_t>(left_, pendingAt_);
    framesRead_ += have;
    total += have;
    if (have == 0) break;
  }
  return total;
}

bool WavReader::atEnd() {
  if (bounded_ && left_ == 0) return true;
  return Fill(static_cast<size_t>(format_.channels) * 2) < static_cast<size_t>(format_.channels) * 2;
}

}  // namespace dvmeta
