// Small pictures for the HTML report: a decoded frame with its damaged macroblocks painted in the
// colour of their STA value, shrunk by whole factors. No COM here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Picture.h"
#include "dvmeta/MacroblockMap.h"

namespace kotessel::cli {

class Thumbnail {
 public:
  struct Mark {
    dvmeta::PictureRect rect;
    int sta = 0;
  };
  using Colour = std::array<uint8_t, 3>;

  // The colour of a block of status `sta` (1..15): yellow concealed with continuity (2, 4, 6),
  // orange concealed without (10, 12, 14), red an error inside the macroblock (7), magenta an
  // error of unknown position (15), blue the values the standard leaves undefined.
  static Colour staColour(int sta);
  // What that colour means, for the legend.
  static const char* staMeaning(int sta);
  // The STA values that stand for each colour of the legend, one of each.
  static std::vector<int> legendValues();

  // Paints each mark over `picture`: half its colour inside, its colour on the edge. Marks
  // reaching outside the picture are cut to it.
  static void mark(Picture& picture, const std::vector<Mark>& marks);
  // Every `factor` x `factor` pixels averaged into one (a partial edge is dropped).
  static Picture shrink(const Picture& picture, int factor);
};

}  // namespace kotessel::cli
