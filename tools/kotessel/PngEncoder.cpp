/*
 * Encodes RGB24 pictures as PNG files in memory. encode filters the rows into one buffer, then
 * builds the file front to back in another, each chunk placed where the last one ended, with the
 * rows compressed straight into the IDAT chunk's data. The compressor and both buffers are kept
 * between calls, so an encoder serves one thread at a time and a new call overwrites the last
 * result.
 */
#include "PngEncoder.h"

#include <libdeflate.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace kotessel::cli {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kFilterUp = 2;
constexpr int kLevel = 1;
using Bytes16 = uint8_t __attribute__((vector_size(16)));

void putBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

void FilterRowsUp(const uint8_t* rows, size_t rowBytes, int height, uint8_t* out) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rows + static_cast<size_t>(y) * rowBytes;
    uint8_t* to = out + static_cast<size_t>(y) * (rowBytes + 1);
    *to++ = kFilterUp;
    if (y == 0) {
      std::memcpy(to, row, rowBytes);
      continue;
    }
    const uint8_t* above = row - rowBytes;
    // Sixteen bytes a step: the build's -O2 does not vectorise the plain loop, which took a tenth
    // of writing a picture.
    size_t i = 0;
    for (; i + sizeof(Bytes16) <= rowBytes; i += sizeof(Bytes16)) {
      Bytes16 a, b;
      std::memcpy(&a, row + i, sizeof a);
      std::memcpy(&b, above + i, sizeof b);
      // Bytes wrap modulo 256: 5 below a 10 gives 251, and a reader adding the 10 back gets 261,
      // which is 5 again.
      a -= b;
      std::memcpy(to + i, &a, sizeof a);
    }
    for (; i < rowBytes; ++i) to[i] = static_cast<uint8_t>(row[i] - above[i]);
  }
}

size_t PutPngChunk(uint8_t* out, const char* type, const uint8_t* data, size_t size) {
  putBig32(out, static_cast<uint32_t>(size));
  std::memcpy(out + 4, type, 4);
  // Skipped for data already in place and for an empty chunk, whose data may be null; memmove
  // allows data that overlaps its destination.
  if (size > 0 && data != out + 8) std::memmove(out + 8, data, size);
  putBig32(out + 8 + size, libdeflate_crc32(0, out + 4, 4 + size));
  return 12 + size;
}

void PngEncoder::CompressorFree::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

PngEncoder::PngEncoder() : compressor_(libdeflate_alloc_compressor(kLevel)) {
  if (!compressor_) throw std::bad_alloc();
}

PngEncoder::~PngEncoder() = default;

std::span<const uint8_t> PngEncoder::encode(int width, int height, const uint8_t* rgb) {
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // The extra byte in each row is its filter type: 720x576 gives 2161 x 576 = 1244736 bytes.
  const size_t filteredBytes = (rowBytes + 1) * static_cast<size_t>(height);
  filtered_.resize(filteredBytes);
  FilterRowsUp(rgb, rowBytes, height, filtered_.data());

  const size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), filteredBytes);
  // The signature, IHDR (12 + 13), IDAT's 12 around the stream, IEND (12).
  file_.resize(sizeof kSignature + 25 + 12 + bound + 12);
  uint8_t* p = file_.data();
  std::memcpy(p, kSignature, sizeof kSignature);
  p += sizeof kSignature;
  uint8_t header[13] = {};
  putBig32(header, static_cast<uint32_t>(width));
  putBig32(header + 4, static_cast<uint32_t>(height));
  header[8] = 8;  // bits a sample; then colour type 2 (RGB), deflate, adaptive filtering, no interlace
  header[9] = 2;
  p += PutPngChunk(p, "IHDR", header, sizeof header);
  // The stream starts 8 bytes past p, leaving room for the chunk's length and type, which
  // PutPngChunk fills in afterwards because the length is known only once the rows are compressed.
  // libdeflate returns 0 when the output does not fit.
  const size_t stream = libdeflate_zlib_compress(compressor_.get(), filtered_.data(), filteredBytes, p + 8, bound);
  if (stream == 0) throw std::runtime_error("deflate overran its bound");
  p += PutPngChunk(p, "IDAT", p + 8, stream);
  p += PutPngChunk(p, "IEND", nullptr, 0);
  return {file_.data(), static_cast<size_t>(p - file_.data())};
}

}  // namespace kotessel::cli
