#include "demux/VideoDescription.h"

#include "dvformat/DVFrame.h"
#include "dvformat/FrameworkParams.h"
#include "kofw/KoFramework.h"

namespace kotessel::demux {

VideoDescription DescribeVideo(int32_t width, int32_t height, size_t frameSize, bool wide) noexcept {
  VideoDescription d{};
  d.fourCC = KOFW_FOURCC_DVSD;
  d.width = width;
  d.height = height;
  d.aspectX = wide ? 16 : 4;
  d.aspectY = wide ? 9 : 3;
  d.frameRate = frameSize == static_cast<size_t>(kotessel::dvformat::kFrameSize525) ? kotessel::dvformat::kFrameRate525
                                                                                    : kotessel::dvformat::kFrameRate625;
  // DV frame sizes are at most 144000 bytes, so the product stays far inside 32 bits.
  d.bitRate = static_cast<int32_t>(static_cast<double>(frameSize) * 8.0 * d.frameRate);
  d.param24 = kotessel::dvformat::kVideoFormatParam24;
  return d;
}

}  // namespace kotessel::demux
