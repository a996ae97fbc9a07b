// Turning an error code into the HRESULT a method returns, with the thread's COM error
// information naming the class (its registered ProgID) and its default interface.
#pragma once

#include <cstdint>

#include "kocom/types.h"
#include "shell/ErrorTable.h"

namespace kotessel::shell {

// Code 0: S_OK, nothing touched. Any other code: the table's HRESULT, with error information
// (description = message, source = ProgID registered for `clsid` or empty, interface = `iid`)
// installed as the calling thread's. Never fails: the HRESULT comes back whatever happens
// while publishing.
HRESULT ReportError(uint32_t code, REFCLSID clsid, REFIID iid) noexcept;

// What a server class answers, through the guard of kocom/atl/CatchReturn.h, for what its code
// did not handle: a memory error for running out of memory, the unexpected error for anything
// else, each with the class's error information.
struct ClassErrors {
  const CLSID& clsid;
  const IID& iid;
  HRESULT MemoryError() const noexcept { return ReportError(kErrMemory, clsid, iid); }
  HRESULT UnexpectedError() const noexcept { return ReportError(kErrUnexpected, clsid, iid); }
};

}  // namespace kotessel::shell
