// What the file object decides from frame headers: the file test, the system of a file, whether
// a frame fits the file being written. The header facts themselves are dvformat's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kocom/types.h"

namespace kotessel::dvfile {

// The TV system of a file from its first frame's header and the bytes at 120000 and 144000 (null
// where the file is shorter): when exactly one of them is a frame header, the layout wins over a
// DSF bit that disagrees with it; otherwise the DSF bit decides.
bool SystemIsPal(const uint8_t* header, const uint8_t* at525, const uint8_t* at625);

// The file test reads one 625/50 frame plus the first bytes of the next.
inline constexpr size_t kProbeBytes = 144010;

// True when `count` is exactly kProbeBytes, the first frame is a DV25 frame and its header and
// the header of the frame after it (at the offset the first frame's DSF names) both match the
// signature.
bool ProbeLooksLikeDv(const uint8_t* buffer, size_t count);

// The extension of a raw DV file, compared case-sensitively: ".DV" is not one.
bool IsDvExtension(kocom::OleStringView extension);

// Whether a frame of `size` bytes with this header may go into the file. The first frame of a
// file (`fileFixed` false) needs the size its own DSF names and fixes the file's system; a later
// one needs the file's frame size, whatever its DSF bit says (a damaged bit), and a whole frame
// of the other system is refused.
bool FrameFitsFile(const uint8_t* header, int64_t size, bool fileFixed, bool fileIsPal);

// Byte offset of frame slot `index`.
inline int64_t FrameOffset(int64_t index, int32_t frameSize) { return index * static_cast<int64_t>(frameSize); }

}  // namespace kotessel::dvfile
