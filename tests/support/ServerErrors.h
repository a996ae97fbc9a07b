// The HRESULTs the server's error table gives its codes, written out here so a test states what
// a host sees rather than asking the table it checks. A suite takes them all with
// `using namespace kotest::server_errors;`.
#pragma once

#include "kocom/types.h"

namespace kotest {
inline namespace server_errors {

constexpr HRESULT kUnexpectedError = static_cast<HRESULT>(0x80040300u);
constexpr HRESULT kBusyError = static_cast<HRESULT>(0x80040301u);
constexpr HRESULT kMemoryError = static_cast<HRESULT>(0x80040302u);
constexpr HRESULT kFileAccessError = static_cast<HRESULT>(0x80040303u);
constexpr HRESULT kFileFormatError = static_cast<HRESULT>(0x80040304u);
constexpr HRESULT kVideoFormatError = static_cast<HRESULT>(0x80040305u);
constexpr HRESULT kAudioFormatError = static_cast<HRESULT>(0x80040306u);
constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(0x80040307u);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80040308u);
constexpr HRESULT kControlNotInstalled = static_cast<HRESULT>(0x80040309u);
constexpr HRESULT kIndexOutOfRange = static_cast<HRESULT>(0x8004030Au);
constexpr HRESULT kFrameNotConverting = static_cast<HRESULT>(0x8004030Du);

}  // namespace server_errors
}  // namespace kotest
