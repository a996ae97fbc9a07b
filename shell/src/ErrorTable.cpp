#include "shell/ErrorTable.h"

#include "kotessel/KoTessel.h"

namespace kotessel::shell {
namespace {

// Rows a host may see, including those of container and driver families this server never
// raises: hosts share one code space across their plug-ins. The server's own codes are named in
// the interface file, with the reference text of each.
constexpr ErrorRow kRows[] = {
    {0, S_OK, nullptr},
    {1, KOTESSEL_E_BUSY, OLESTR("Busy error.")},
    {2, KOTESSEL_E_MEMORY, OLESTR("Memory error.")},
    {3, KOTESSEL_E_FILE_ACCESS, OLESTR("File access error.")},
    {4, KOTESSEL_E_FILE_FORMAT, OLESTR("File format error.")},
    {5, KOTESSEL_E_VIDEO_FORMAT, OLESTR("Video format unsupported.")},
    {6, KOTESSEL_E_AUDIO_FORMAT, OLESTR("Audio format unsupported.")},
    {7, KOTESSEL_E_INVALID_OPERATION, OLESTR("Invalid operation.")},
    {8, KOTESSEL_E_INVALID_ARGUMENT, OLESTR("Invalid argument.")},
    {9, KOTESSEL_E_CONTROL_NOT_INSTALLED, OLESTR("Control not installed.")},
    {10, KOTESSEL_E_INDEX_OUT_OF_RANGE, OLESTR("Index out of range.")},
    {11, KOCOM_HR(0x80040401), OLESTR("QuickTime container not correct.")},
    {12, KOCOM_HR(0x80040402), OLESTR("QuickTime video description not correct.")},
    {13, KOCOM_HR(0x80040403), OLESTR("QuickTime audio description not correct.")},
    {14, KOCOM_HR(0x80040404), OLESTR("QuickTime audio codec not installed.")},
    {15, KOCOM_HR(0x80040405), OLESTR("QuickTime video codec is not installed.")},
    {16, KOCOM_HR(0x80040501), OLESTR("AVI container not correct.")},
    {17, KOCOM_HR(0x80040502), OLESTR("ACM audio codec is not installed.")},
    {18, KOCOM_HR(0x80040503), OLESTR("ACM video codec is not installed.")},
    {19, KOCOM_HR(0x80040601), OLESTR("DVD content protected data.")},
    {20, KOCOM_HR(0x80040701), OLESTR("Output Driver error.")},
    {21, KOCOM_HR(0x80040702), OLESTR("Input Driver error.")},
    {22, KOCOM_HR(0x80040703), OLESTR("Mixer Driver error.")},
    {23, KOCOM_HR(0x80040704), OLESTR("Aspi Driver error.")},
    {24, KOCOM_HR(0x80040705), OLESTR("The stream is closed or unavailable.")},
    // No full stop: hosts compare this text as it has always been.
    {29, KOTESSEL_E_FRAME_NOT_CONVERTING, OLESTR("Frame Not Converting")},
};

// Its code field is never compared: it stands for every unlisted code.
constexpr ErrorRow kUnexpected{0xFFFFFFFFu, KOTESSEL_E_UNEXPECTED, OLESTR("Unexpected error.")};

}  // namespace

const ErrorRow& LookupError(uint32_t code) noexcept {
  for (const ErrorRow& row : kRows)
    if (row.code == code) return row;
  return kUnexpected;
}

}  // namespace kotessel::shell
