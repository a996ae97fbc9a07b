#include "PictureLayout.h"

#include "DvSystem.h"

namespace kofw {

PictureLayout LayoutOfFourCC(uint32_t fourCC) {
  if (fourCC == KOFW_FOURCC_YUY2) return PictureLayout::Yuy2;
  if (fourCC == KOFW_FOURCC_RGB3) return PictureLayout::Rgb24;
  return PictureLayout::None;
}

int BytesPerPixel(PictureLayout layout) {
  switch (layout) {
    case PictureLayout::Yuy2: return 2;
    case PictureLayout::Rgb24: return 3;
    default: return 0;
  }
}

size_t PictureBytes(PictureLayout layout, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return size_t(width) * size_t(height) * size_t(BytesPerPixel(layout));
}

}  // namespace kofw

namespace kofw {

bool ResolvePicture(uint32_t fourCC, long width, long height, size_t dataSize, PictureLayout* layout, int* outWidth,
                    int* outHeight) {
  PictureLayout known = LayoutOfFourCC(fourCC);
  if (fourCC != 0 && known == PictureLayout::None) return false;
  const PictureLayout layouts[] = {PictureLayout::Yuy2, PictureLayout::Rgb24};
  const long heights[] = {HeightOf(DvSystem::System625_50), HeightOf(DvSystem::System525_60)};
  for (PictureLayout l : layouts) {
    if (known != PictureLayout::None && l != known) continue;
    for (long h : heights) {
      const bool sizeGiven = width > 0 && height > 0;
      if (sizeGiven ? (width != kDvWidth || height != h) : false) continue;
      const size_t need = PictureBytes(l, kDvWidth, int(h));
      // With both code and size given the data need only be long enough; otherwise its
      // length is what tells the picture apart.
      const bool fits = (known != PictureLayout::None && sizeGiven) ? dataSize >= need : dataSize == need;
      if (!fits) continue;
      *layout = l;
      *outWidth = kDvWidth;
      *outHeight = int(h);
      return true;
    }
  }
  return false;
}

}  // namespace kofw
