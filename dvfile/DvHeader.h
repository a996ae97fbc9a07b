// Byte-level facts of a DV frame header that the file object tests or writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kocom/types.h"

namespace dvfile {

// DSF, bit 7 of byte 3: set for 625/50.
inline bool HeaderIsPal(const uint8_t* header) { return (header[3] & 0x80) != 0; }

// 1F 07 00 and a byte whose low four bits are set: the header block of DIF sequence 0.
bool MatchesSignature(const uint8_t* bytes);

// The file test reads one 625/50 frame plus the first bytes of the next.
inline constexpr size_t kProbeBytes = 144010;

// True when `count` is exactly kProbeBytes, the first frame is a DV25 frame and its header and
// the header of the frame after it (at the offset the first frame's DSF names) both match the
// signature.
bool ProbeLooksLikeDv(const uint8_t* buffer, size_t count);

// The extension of a raw DV file, compared case-sensitively: ".DV" is not one.
bool IsDvExtension(kocom::OleStringView extension);

inline constexpr size_t kHeaderStampBytes = 8;

// The eight bytes written over the start of every frame: header block of sequence 0, DSF from
// the system, application ID 0 and the audio, video and subcode data marked valid.
const uint8_t* HeaderStamp(bool isPal);
void ApplyHeaderStamp(uint8_t* frame, bool isPal);

// Byte offset of frame slot `index`.
inline int64_t FrameOffset(int64_t index, int32_t frameSize) { return index * static_cast<int64_t>(frameSize); }

}  // namespace dvfile
