#include "PictureLayout.h"

namespace kofw {

PictureLayout LayoutOfFourCC(uint32_t fourCC) {
  if (fourCC == kFourCcYuy2) return PictureLayout::Yuy2;
  if (fourCC == kFourCcRgb24) return PictureLayout::Rgb24;
  return PictureLayout::None;
}

uint32_t FourCCOf(PictureLayout layout) {
  switch (layout) {
    case PictureLayout::Yuy2: return kFourCcYuy2;
    case PictureLayout::Rgb24: return kFourCcRgb24;
    default: return 0;
  }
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
