// Which DV family a frame belongs to. Only DV25 (the 25 Mb/s families, 4:2:0 and 4:1:1) is read;
// 50 Mb/s and HD frames start like DV25 frames, so they are told apart by their VAUX source pack
// and by the second DIF channel that follows the first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kotessel::dvformat {

enum class DvFamily { Dv25, Dv50, Hd };

// STYPE (bits 0..4 of the third data byte) of the first VAUX source pack of DIF sequence 0;
// -1 when the frame has none or the buffer is too short to hold the VAUX blocks.
int VauxSourceStype(const uint8_t* frame, size_t size);

// The family by the VAUX source pack, and, when the buffer reaches past one DV25 frame of the
// system its DSF names, by the header block found there: a second DIF channel (FSC set) means
// 50 Mb/s or more. Unknown or missing markings count as DV25.
DvFamily FamilyOfFrame(const uint8_t* frame, size_t size);

}  // namespace kotessel::dvformat
