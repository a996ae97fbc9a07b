// Picture layouts the frame converter reads and writes, named by their four-character codes.
// Both are packed and top-down: YUY2 is Y0 U Y1 V per pixel pair (studio range, 4:2:2),
// RGB24 is R G B per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kofw {

enum class PictureLayout { None, Yuy2, Rgb24 };

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

inline constexpr uint32_t kFourCcYuy2 = MakeFourCC('Y', 'U', 'Y', '2');
inline constexpr uint32_t kFourCcRgb24 = MakeFourCC('R', 'G', 'B', '3');
inline constexpr uint32_t kFourCcDvsd = MakeFourCC('d', 'v', 's', 'd');

PictureLayout LayoutOfFourCC(uint32_t fourCC);
uint32_t FourCCOf(PictureLayout layout);
int BytesPerPixel(PictureLayout layout);
size_t PictureBytes(PictureLayout layout, int width, int height);

}  // namespace kofw

namespace kofw {

// What a picture sample holds, from its four-character code, its picture size and its data
// size: an unset code or size is inferred from the data size. True only for a 720 x 576 or
// 720 x 480 picture in a known layout with at least that many bytes.
bool ResolvePicture(uint32_t fourCC, long width, long height, size_t dataSize, PictureLayout* layout, int* outWidth,
                    int* outHeight);

}  // namespace kofw
