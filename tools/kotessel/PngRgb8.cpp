#include "PngRgb8.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "IsalDeflate.h"

namespace kotessel::cli {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

constexpr size_t kChunkOverhead = 12;  // length, type, CRC
constexpr size_t kIhdrSize = 13;

bool ChunkIs(const uint8_t* chunk, const char* type) { return std::memcmp(chunk + 4, type, 4) == 0; }

// Length, type and data covered by the chunk's CRC.
bool CrcHolds(const uint8_t* chunk, uint32_t length) {
  return libdeflate_crc32(0, chunk + 4, 4 + static_cast<size_t>(length)) == BigEndian32(chunk + 8 + length);
}

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// Ends the chunk OpenChunk began at `lengthAt`, whose data has been appended since: its length
// and CRC.
void CloseChunk(std::vector<uint8_t>& out, size_t lengthAt) {
  const size_t length = out.size() - lengthAt - 8;
  const uint32_t crc = libdeflate_crc32(0, out.data() + lengthAt + 4, 4 + length);
  for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  PutBigEndian32(out, crc);
}

// Begins a chunk of `type`; where it starts.
size_t OpenChunk(std::vector<uint8_t>& out, const char* type) {
  const size_t at = out.size();
  PutBigEndian32(out, 0);
  out.insert(out.end(), type, type + 4);
  return at;
}

using Bytes16 = uint8_t __attribute__((vector_size(16)));

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The "up" filter undone: each byte plus the one above it, sixteen at a time (a byte loop is
// not vectorised at -O2, and this is most of what reading the CLI's own PNGs costs after inflate).
void AddRowAbove(const uint8_t* in, const uint8_t* above, uint8_t* row, size_t n) {
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Bytes16 a, b;
    std::memcpy(&a, in + i, 16);
    std::memcpy(&b, above + i, 16);
    a += b;
    std::memcpy(row + i, &a, 16);
  }
  for (; i < n; ++i) row[i] = static_cast<uint8_t>(in[i] + above[i]);
}

}  // namespace

bool IsPlainRgb8Png(const uint8_t* data, size_t size, int width, int height) {
  if (size < kChunkOverhead + kIhdrSize || BigEndian32(data) != kIhdrSize || !ChunkIs(data, "IHDR")) return false;
  const uint8_t* h = data + 8;
  return BigEndian32(h) == static_cast<uint32_t>(width) && BigEndian32(h + 4) == static_cast<uint32_t>(height) &&
         h[8] == 8 && h[9] == 2 && h[10] == 0 && h[11] == 0 && h[12] == 0 && CrcHolds(data, kIhdrSize);
}

bool EncodePlainRgb8Png(int width, int height, const uint8_t* rgb, int level, std::vector<uint8_t>& out) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  thread_local int compressorLevel = -1;
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  if (!compressor || compressorLevel != level) {
    compressor.reset(libdeflate_alloc_compressor(level));
    compressorLevel = level;
  }
  if (!compressor || width <= 0 || height <= 0) return false;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  thread_local std::vector<uint8_t> filtered;
  filtered.resize((rowBytes + 1) * static_cast<size_t>(height));
  uint8_t* f = filtered.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rgb + static_cast<size_t>(y) * rowBytes;
    *f++ = 2;  // up
    if (y == 0) {
      std::memcpy(f, row, rowBytes);
    } else {
      // Sixteen bytes a step: the build's -O2 leaves the plain loop scalar, and it then took a
      // tenth of frames' CPU time.
      const uint8_t* above = row - rowBytes;
      size_t i = 0;
      for (; i + sizeof(Bytes16) <= rowBytes; i += sizeof(Bytes16)) {
        Bytes16 a, b;
        std::memcpy(&a, row + i, sizeof a);
        std::memcpy(&b, above + i, sizeof b);
        a -= b;
        std::memcpy(f + i, &a, sizeof a);
      }
      for (; i < rowBytes; ++i) f[i] = static_cast<uint8_t>(row[i] - above[i]);
    }
    f += rowBytes;
  }
  out.insert(out.end(), kSignature, kSignature + 8);
  size_t at = OpenChunk(out, "IHDR");
  PutBigEndian32(out, static_cast<uint32_t>(width));
  PutBigEndian32(out, static_cast<uint32_t>(height));
  const uint8_t kind[5] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive filters, not interlaced
  out.insert(out.end(), kind, kind + 5);
  CloseChunk(out, at);
  at = OpenChunk(out, "IDAT");
  // Deflated into a buffer kept from picture to picture, then appended: growing `out` by the
  // bound would zero a picture's worth of bytes every time.
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
  thread_local std::vector<uint8_t> packed;
  if (packed.size() < bound) packed.resize(bound);
  // Level 1 asks for speed: ISA-L's deflate where it is there and the stream fits, else libdeflate.
  size_t packedBytes = level == 1 ? IsalZlibCompress(filtered.data(), filtered.size(), packed.data(), bound) : 0;
  if (packedBytes == 0)
    packedBytes = libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), packed.data(), bound);
  if (packedBytes == 0) return false;
  out.insert(out.end(), packed.data(), packed.data() + packedBytes);
  CloseChunk(out, at);
  CloseChunk(out, OpenChunk(out, "IEND"));
  return true;
}

bool UnfilterPngRows(const uint8_t* filtered, size_t rowBytes, int height, int bpp, uint8_t* out) {
  const uint8_t* prior = nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t filter = *filtered++;
    const uint8_t* in = filtered;
    uint8_t* row = out;
    switch (filter) {
      case 0: std::memmove(row, in, rowBytes); break;
      case 1:
        for (size_t i = 0; i < rowBytes; ++i)
          row[i] = static_cast<uint8_t>(in[i] + (i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0));
        break;
      case 2:
        if (prior)
          AddRowAbove(in, prior, row, rowBytes);
        else
          std::memmove(row, in, rowBytes);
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

size_t PlainRgb8PngRoom(int width, int height) {
  return (static_cast<size_t>(width) * 3 + 1) * static_cast<size_t>(height);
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
  if (!decompressor) return false;
  // Inflated where the picture goes and unfiltered there: one picture-sized buffer through the
  // cache instead of two.
  size_t got = 0;
  if (libdeflate_zlib_decompress(decompressor.get(), stream.data(), stream.size(), rgb, filteredSize, &got) !=
          LIBDEFLATE_SUCCESS ||
      got != filteredSize)
    return false;
  return UnfilterPngRows(rgb, rowBytes, height, 3, rgb);
}

}  // namespace kotessel::cli
