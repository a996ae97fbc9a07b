// The header stamp: the eight bytes the file object writes over the start of every frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kotessel::dvformat {

inline constexpr size_t kHeaderStampBytes = 8;

// Header block of sequence 0, DSF from the system, application ID 0 and the audio, video and
// subcode data marked valid.
const uint8_t* HeaderStamp(bool isPal);
void ApplyHeaderStamp(uint8_t* frame, bool isPal);
// The stamp for a host's frame: when the frame carries a DV header, the low three bits of bytes 4
// to 7 (the application IDs APT, AP1, AP2, AP3) stay as they are. libdv takes the standard, the
// chroma layout and whether audio is at normal speed from them.
void ApplyHostHeaderStamp(uint8_t* frame, bool isPal);

}  // namespace kotessel::dvformat
