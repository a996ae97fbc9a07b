// Picture layouts the frame converter reads and writes, named by their four-character codes
// (KoFramework.idl: KOFW_FOURCC_YUY2, KOFW_FOURCC_RGB3).
// Both are packed and top-down: YUY2 is Y0 U Y1 V per pixel pair (studio range, 4:2:2),
// RGB24 is R G B per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kofw/KoFramework.h"

namespace kofw {

enum class PictureLayout { None, Yuy2, Rgb24 };

PictureLayout LayoutOfFourCC(uint32_t fourCC);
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
