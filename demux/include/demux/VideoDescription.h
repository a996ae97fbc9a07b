// What the demuxer tells its video format object about a DV stream, from the decoder's parse
// of the first frame's header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kotessel::demux {

struct VideoDescription {
  uint32_t fourCC;
  int32_t width;
  int32_t height;
  int32_t aspectX;
  int32_t aspectY;
  double frameRate;
  int32_t bitRate;  // frame bytes x 8 x frame rate, truncated
  int32_t param24;
};

// 525/60 exactly when the frame is 120000 bytes, 625/50 otherwise; 16:9 when wide.
VideoDescription DescribeVideo(int32_t width, int32_t height, size_t frameSize, bool wide) noexcept;

}  // namespace kotessel::demux
