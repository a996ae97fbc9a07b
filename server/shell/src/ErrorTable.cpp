#include "shell/ErrorTable.h"

namespace kotessel {
namespace {

// Rows a host may see, including those of container and driver families this server never
// raises: hosts share one code space across their plug-ins.
constexpr ErrorRow kRows[] = {
    {0, S_OK, nullptr},
    {1, KOCOM_HR(0x80040301), u"Busy error."},
    {2, KOCOM_HR(0x80040302), u"Memory error."},
    {3, KOCOM_HR(0x80040303), u"File access error."},
    {4, KOCOM_HR(0x80040304), u"File format error."},
    {5, KOCOM_HR(0x80040305), u"Video format unsupported."},
    {6, KOCOM_HR(0x80040306), u"Audio format unsupported."},
    {7, KOCOM_HR(0x80040307), u"Invalid operation."},
    {8, KOCOM_HR(0x80040308), u"Invalid argument."},
    {9, KOCOM_HR(0x80040309), u"Control not installed."},
    {10, KOCOM_HR(0x8004030A), u"Index out of range."},
    {11, KOCOM_HR(0x80040401), u"QuickTime container not correct."},
    {12, KOCOM_HR(0x80040402), u"QuickTime video description not correct."},
    {13, KOCOM_HR(0x80040403), u"QuickTime audio description not correct."},
    {14, KOCOM_HR(0x80040404), u"QuickTime audio codec not installed."},
    {15, KOCOM_HR(0x80040405), u"QuickTime video codec is not installed."},
    {16, KOCOM_HR(0x80040501), u"AVI container not correct."},
    {17, KOCOM_HR(0x80040502), u"ACM audio codec is not installed."},
    {18, KOCOM_HR(0x80040503), u"ACM video codec is not installed."},
    {19, KOCOM_HR(0x80040601), u"DVD content protected data."},
    {20, KOCOM_HR(0x80040701), u"Output Driver error."},
    {21, KOCOM_HR(0x80040702), u"Input Driver error."},
    {22, KOCOM_HR(0x80040703), u"Mixer Driver error."},
    {23, KOCOM_HR(0x80040704), u"Aspi Driver error."},
    {24, KOCOM_HR(0x80040705), u"The stream is closed or unavailable."},
    // No full stop: hosts compare this text as it has always been.
    {29, KOCOM_HR(0x8004030D), u"Frame Not Converting"},
};

// Its code field is never compared: it stands for every unlisted code.
constexpr ErrorRow kUnexpected{0xFFFFFFFFu, KOCOM_HR(0x80040300), u"Unexpected error."};

}  // namespace

const ErrorRow& LookupError(uint32_t code) noexcept {
  for (const ErrorRow& row : kRows)
    if (row.code == code) return row;
  return kUnexpected;
}

}  // namespace kotessel
