#include "PngRgb8.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kotessel::cli {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

constexpr size_t kChunkOverhead = 12;  // length, type, CRC
constexpr size_t kIhdrSize = 13;

bool ChunkIs(const uint8_t* chunk, const char* type) { return std::memcmp(chunk + 4, type, 4) == 0; }

// Length, type and data covered by the chunk's CRC.
bool CrcHolds(const uint8_t* chunk, uint32_t length) {
  return libdeflate_crc32(0, chunk + 4, 4 + static_cast<size_t>(length)) == BigEndian32(chunk + 8 + length);
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

bool IsPlainRgb8Png(const uint8_t* data, size_t size, int width, int height) {
  if (size < kChunkOverhead + kIhdrSize || BigEndian32(data) != kIhdrSize || !ChunkIs(data, "IHDR")) return false;
  const uint8_t* h = data + 8;
  return BigEndian32(h) == static_cast<uint32_t>(width) && BigEndian32(h + 4) == static_cast<uint32_t>(height) &&
         h[8] == 8 && h[9] == 2 && h[10] == 0 && h[11] == 0 && h[12] == 0 && CrcHolds(data, kIhdrSize);
}

bool UnfilterPngRows(const uint8_t* filtered, size_t rowBytes, int height, int bpp, uint8_t* out) {
  const uint8_t* prior = nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t filter = *filtered++;
    const uint8_t* in = filtered;
    uint8_t* row = out;
    switch (filter) {
      case 0: std::memcpy(row, in, rowBytes); break;
      case 1:
        for (size_t i = 0; i < rowBytes; ++i)
          row[i] = static_cast<uint8_t>(in[i] + (i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0));
        break;
      case 2:
        for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(in[i] + (prior ? prior[i] : 0));
        break;
      case 3:
        for (size_t i = 0; i < rowBytes; ++i) {
          const int left = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0, up = prior ? prior[i] : 0;
          row[i] = static_cast<uint8_t>(in[i] + (left + up) / 2);
        }
        break;
      case 4:
        for (size_t i = 0; i < rowBytes; ++i) {
          const bool hasLeft = i >= static_cast<size_t>(bpp);
          const uint8_t left = hasLeft ? row[i - bpp] : 0, up = prior ? prior[i] : 0,
                        corner = hasLeft && prior ? prior[i - bpp] : 0;
          row[i] = static_cast<uint8_t>(in[i] + Paeth(left, up, corner));
        }
        break;
      default: return false;
    }
    prior = row;
    filtered += rowBytes;
    out += rowBytes;
  }
  return true;
}

bool DecodePlainRgb8Png(const uint8_t* data, size_t size, int width, int height, uint8_t* rgb) {
  if (width <= 0 || height <= 0 || !IsPlainRgb8Png(data, size, width, height)) return false;
  // The IDAT chunks' data, joined; every other chunk ancillary (their checksums are libpng's
  // concern only for what it keeps, and it keeps none of them).
  std::vector<uint8_t> stream;
  bool ended = false, inData = false, dataDone = false;
  for (size_t at = kChunkOverhead + kIhdrSize; !ended;) {
    if (size - at < kChunkOverhead) return false;
    const uint8_t* chunk = data + at;
    const uint32_t length = BigEndian32(chunk);
    if (length > size - at - kChunkOverhead) return false;
    if (ChunkIs(chunk, "IDAT")) {
      if (dataDone || !CrcHolds(chunk, length)) return false;
      stream.insert(stream.end(), chunk + 8, chunk + 8 + length);
      inData = true;
    } else if (ChunkIs(chunk, "IEND")) {
      if (length != 0 || !CrcHolds(chunk, 0)) return false;
      ended = true;
    } else if ((chunk[4] & 0x20) == 0) {
      return false;  // a critical chunk (PLTE, say): libpng's to judge
    } else if (inData) {
      dataDone = true;
    }
    at += kChunkOverhead + length;
  }
  if (stream.empty()) return false;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  const size_t filteredSize = (rowBytes + 1) * static_cast<size_t>(height);
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
  thread_local std::vector<uint8_t> filtered;
  if (!decompressor) return false;
  filtered.resize(filteredSize);
  size_t got = 0;
  if (libdeflate_zlib_decompress(decompressor.get(), stream.data(), stream.size(), filtered.data(), filteredSize,
                                 &got) != LIBDEFLATE_SUCCESS ||
      got != filteredSize)
    return false;
  return UnfilterPngRows(filtered.data(), rowBytes, height, 3, rgb);
}

}  // namespace kotessel::cli
