// The server's error codes: each small code maps to one HRESULT of the interface facility and a
// fixed English message. Both creatable classes share this table row for row.
#pragma once

#include <cstdint>

#include "kocom/types.h"

namespace kotessel::shell {

struct ErrorRow {
  uint32_t code;
  HRESULT hr;
  const OLECHAR* message;  // null only for code 0
};

// The row for `code`. Code 0 gives S_OK with no message; codes not in the table give the
// "Unexpected error." row (0x80040300).
const ErrorRow& LookupError(uint32_t code) noexcept;

inline HRESULT ErrorHResult(uint32_t code) noexcept { return LookupError(code).hr; }
inline const OLECHAR* ErrorMessage(uint32_t code) noexcept { return LookupError(code).message; }

// The codes the server itself raises.
enum ErrorCode : uint32_t {
  kErrNone = 0,
  kErrBusy = 1,
  kErrMemory = 2,
  kErrFileAccess = 3,
  kErrFileFormat = 4,
  kErrVideoFormat = 5,
  kErrAudioFormat = 6,
  kErrInvalidOperation = 7,
  kErrInvalidArgument = 8,
  kErrControlNotInstalled = 9,
  kErrIndexOutOfRange = 10,
  kErrFrameNotConverting = 29,
  kErrUnexpected = 0xFFFFFFFFu,  // no row of its own: the "Unexpected error." row
};

}  // namespace kotessel::shell
