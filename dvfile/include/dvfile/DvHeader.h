// What the file object decides from frame headers: the file test, whether a frame fits the file
// being written. The header facts themselves, the system of a frame among them, are dvformat's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kocom/types.h"

namespace kotessel::dvfile {

// The file test reads one 625/50 frame plus the first bytes of the next.
inline constexpr size_t kProbeBytes = 144010;

// True when `count` is exactly kProbeBytes, the first frame is a DV25 frame and its header and
// the header of the frame after it (at the offset the first frame's DSF names) both match the
// signature.
bool ProbeLooksLikeDv(const uint8_t* buffer, size_t count);

// The extension of a raw DV file, compared case-sensitively: ".DV" is not one.
bool IsDvExtension(kocom::OleStringView extension);

// Whether a frame of `size` bytes may go into the file, its system judged by its size and layout
// (kotessel::dvformat::FrameIs625), as the reader judges a file, not by its DSF bit alone. The first frame of
// a file (`fileFixed` false) fixes the file's system; a later one needs the file's frame size, and
// a whole frame of the other system is refused.
bool FrameFitsFile(const uint8_t* frame, int64_t size, bool fileFixed, bool fileIsPal);

// Byte offset of frame slot `index`.
inline int64_t FrameOffset(int64_t index, int32_t frameSize) { return index * static_cast<int64_t>(frameSize); }

}  // namespace kotessel::dvfile
