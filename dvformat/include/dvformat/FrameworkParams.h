// Fixed values the server passes to the framework's objects. Their meaning is the framework's;
// the server fixes only that they are passed, when and in which order.
#pragma once

#include <cstdint>

namespace kotessel::dvformat {

// IKoVideoFormat::SetParam31 of a DV stream's format, and IKoFrameConverter::SetParam9 before
// the converter is given that format.
inline constexpr int32_t kVideoFormatParam31 = 260;
// IKoVideoFormat::SetParam24 of a DV stream's format.
inline constexpr int32_t kVideoFormatParam24 = 2;
// IKoTransformFilter::SetParam11, once, on the frame converter's filter.
inline constexpr int32_t kTransformFilterParam11 = -1;
// IKoAudioConverter::SetParam7 on a seek.
inline constexpr int32_t kAudioConverterParam7 = 20;

}  // namespace kotessel::dvformat
