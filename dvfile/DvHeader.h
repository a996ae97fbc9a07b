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

inline void SetHeaderIsPal(uint8_t* header, bool isPal) {
  header[3] = static_cast<uint8_t>(isPal ? (header[3] | 0x80) : (header[3] & 0x7F));
}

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

inline constexpr size_t kHeaderStampBytes = 8;

// The eight bytes written over the start of every frame: header block of sequence 0, DSF from
// the system, application ID 0 and the audio, video and subcode data marked valid.
const uint8_t* HeaderStamp(bool isPal);
void ApplyHeaderStamp(uint8_t* frame, bool isPal);
// The stamp for a host's frame: when the frame carries a DV header, the low three bits of bytes 4
// to 7 (the application IDs APT, AP1, AP2, AP3) stay as they are. libdv takes the standard, the
// chroma layout and whether audio is at normal speed from them.
void ApplyHostHeaderStamp(uint8_t* frame, bool isPal);

// Whether a frame of `size` bytes with this header may go into the file. The first frame of a
// file (`fileFixed` false) needs the size its own DSF names and fixes the file's system; a later
// one needs the file's frame size, whatever its DSF bit says (a damaged bit), and a whole frame
// of the other system is refused.
bool FrameFitsFile(const uint8_t* header, int64_t size, bool fileFixed, bool fileIsPal);

// Byte offset of frame slot `index`.
inline int64_t FrameOffset(int64_t index, int32_t frameSize) { return index * static_cast<int64_t>(frameSize); }

}  // namespace dvfile
