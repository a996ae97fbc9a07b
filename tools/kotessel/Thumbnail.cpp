#include "Thumbnail.h"

#include <algorithm>

namespace kotessel::cli {

namespace {

enum class StaKind { Continuity, NoContinuity, InsideMacroblock, UnknownPosition, Undefined };

StaKind kindOf(int sta) {
  switch (sta) {
    case 2:
    case 4:
    case 6: return StaKind::Continuity;
    case 10:
    case 12:
    case 14: return StaKind::NoContinuity;
    case 7: return StaKind::InsideMacroblock;
    case 15: return StaKind::UnknownPosition;
    default: return StaKind::Undefined;
  }
}

}  // namespace

Thumbnail::Colour Thumbnail::staColour(int sta) {
  switch (kindOf(sta)) {
    case StaKind::Continuity: return {255, 220, 0};
    case StaKind::NoContinuity: return {255, 130, 0};
    case StaKind::InsideMacroblock: return {230, 0, 0};
    case StaKind::UnknownPosition: return {230, 0, 230};
    case StaKind::Undefined: break;
  }
  return {40, 120, 255};
}

const char* Thumbnail::staMeaning(int sta) {
  switch (kindOf(sta)) {
    case StaKind::Continuity: return "concealed, with continuity (STA 2, 4, 6)";
    case StaKind::NoContinuity: return "concealed, without continuity (STA 10, 12, 14)";
    case StaKind::InsideMacroblock: return "error code inside the macroblock (STA 7)";
    case StaKind::UnknownPosition: return "error of unknown position (STA 15)";
    case StaKind::Undefined: break;
  }
  return "undefined status (STA 1, 3, 5, 8, 9, 11, 13)";
}

std::vector<int> Thumbnail::legendValues() { return {2, 10, 7, 15, 1}; }

void Thumbnail::mark(Picture& picture, const std::vector<Mark>& marks) {
  for (const Mark& m : marks) {
    const Colour c = staColour(m.sta);
    const int x0 = std::max(0, m.rect.x), y0 = std::max(0, m.rect.y);
    const int x1 = std::min(picture.width, m.rect.x + m.rect.width);
    const int y1 = std::min(picture.height, m.rect.y + m.rect.height);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
        const bool edge =
            x == m.rect.x || y == m.rect.y || x == m.rect.x + m.rect.width - 1 || y == m.rect.y + m.rect.height - 1;
        for (int k = 0; k < 3; ++k) p[k] = edge ? c[k] : static_cast<uint8_t>((p[k] + c[k] + 1) / 2);
      }
  }
}

Picture Thumbnail::shrink(const Picture& picture, int factor) {
  factor = std::max(1, factor);
  Picture out;
  out.width = picture.width / factor;
  out.height = picture.height / factor;
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  const int area = factor * factor;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int dy = 0; dy < factor; ++dy)
          for (int dx = 0; dx < factor; ++dx)
            sum += picture.rgb[((static_cast<size_t>(y) * factor + dy) * picture.width + x * factor + dx) * 3 + k];
        out.rgb[(static_cast<size_t>(y) * out.width + x) * 3 + k] = static_cast<uint8_t>((sum + area / 2) / area);
      }
  return out;
}

}  // namespace kotessel::cli
