// The CLI's own kind of PNG (8-bit RGB, not interlaced, what writePng makes) decoded with
// libdeflate, some 2.7 times faster than libpng's zlib; anything else, and anything it would
// have to judge (a critical chunk it does not know, a bad checksum, a stream of the wrong
// length), it leaves to libpng, so the pixels and the errors are libpng's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kotessel::cli {

// The IHDR chunk at the start of `data` (the file after its 8-byte signature) describes an
// 8-bit RGB picture, not interlaced, of width x height.
bool IsPlainRgb8Png(const uint8_t* data, size_t size, int width, int height);

// What DecodePlainRgb8Png needs at `rgb`: the picture and each row's filter byte.
size_t PlainRgb8PngRoom(int width, int height);

// Decodes such a file (from after its signature) into the width x height x 3 bytes at the start
// of `rgb`, which holds PlainRgb8PngRoom bytes; false, `rgb` unspecified, when the file is not
// wholly of that kind or not sound.
bool DecodePlainRgb8Png(const uint8_t* data, size_t size, int width, int height, uint8_t* rgb);

// The PNG file (signature first) of width x height x 3 bytes at `rgb`: 8-bit RGB, not interlaced,
// each row filtered "up", the lot deflated at `level` (1: ISA-L's level 1, else libdeflate's).
// Appended to `out`; false when libdeflate cannot be set up.
bool EncodePlainRgb8Png(int width, int height, const uint8_t* rgb, int level, std::vector<uint8_t>& out);

// Undoes the PNG row filters (None, Sub, Up, Average, Paeth) of `height` rows of `rowBytes`
// bytes at `bpp` bytes a pixel, each row led by its filter byte; false on an unknown filter.
// `out` may be `filtered` itself: each row then moves to its place as it is undone.
bool UnfilterPngRows(const uint8_t* filtered, size_t rowBytes, int height, int bpp, uint8_t* out);

}  // namespace kotessel::cli
