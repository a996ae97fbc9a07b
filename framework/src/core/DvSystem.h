// The two DV25 TV systems and how a frame or a picture tells which one it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dvformat/DVFrame.h"

namespace kofw {

enum class DvSystem { None, System525_60, System625_50 };

// The DV layout's figures in the framework's types.
inline constexpr size_t kDvFrameSize525 = kotessel::dvformat::kFrameSize525;
inline constexpr size_t kDvFrameSize625 = kotessel::dvformat::kFrameSize625;
inline constexpr int kDvWidth = kotessel::dvformat::kWidth;

size_t FrameSizeOf(DvSystem system);
int HeightOf(DvSystem system);
// Frame rate as a fraction: 30000/1001 or 25/1.
void FrameRateOf(DvSystem system, int* num, int* den);

// Bytes 0 to 2 of a frame are the header block's identifier and byte 3 carries DSF beside
// four reserved bits that are always set.
bool HasFrameSignature(const uint8_t* frame, size_t size);

// The system of a frame that carries the signature and at least the bytes its DSF bit calls
// for; None otherwise.
DvSystem SystemOfFrame(const uint8_t* frame, size_t size);

// 480 or 576 lines name a system; any other height none.
DvSystem SystemOfHeight(long height);

}  // namespace kofw

namespace kofw {

// The system a picture is encoded in: the one the stream's format names by its height, else
// the one of the picture's own height.
DvSystem ChooseEncodeSystem(long formatHeight, long pictureHeight);

}  // namespace kofw
