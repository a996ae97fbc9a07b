// Writes RGB24 pictures as PNG files (8-bit RGB, not interlaced): every row "up"-filtered, the
// rows deflated at libdeflate's level 1 into one IDAT chunk. Against libpng with zlib's run-length
// level 1 (the writer before), on decoded DV pictures of six kinds of footage: files from 1.6%
// larger (a test pattern) to 71% smaller (a cellular automaton), written in 0.36x to 1.0x the time
// (bench/cli's encode_stages_bench).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace kotessel::cli {

class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // The PNG file of width x height pixels at `rgb` (top row first, rows 3 x width bytes apart),
  // valid until the next call. Throws std::bad_alloc when memory runs out.
  std::span<const uint8_t> encode(int width, int height, const uint8_t* rgb);

 private:
  struct CompressorFree {
    void operator()(libdeflate_compressor* c) const;
  };
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor_;
  std::vector<uint8_t> filtered_;  // the rows, each behind its filter byte
  std::vector<uint8_t> file_;      // room for the largest file of that size; the file at its start
};

// The byte layouts, as plain functions.

// `height` rows of `rowBytes` bytes at `rows` into `out` ((rowBytes + 1) x height bytes), each row
// behind the filter byte of "up" (2) and less the row above it (the first less a row of zeros).
void FilterRowsUp(const uint8_t* rows, size_t rowBytes, int height, uint8_t* out);

// One chunk at `out`: the data's length (big-endian), the four-letter type, the data and the CRC-32
// of type and data. Returns the bytes written, 12 + size; the data may already stand at out + 8.
size_t PutPngChunk(uint8_t* out, const char* type, const uint8_t* data, size_t size);

}  // namespace kotessel::cli
