// Turning an error code into the HRESULT a method returns, with the thread's COM error
// information naming the class (its registered ProgID) and its default interface.
#pragma once

#include <cstdint>

#include "kocom/types.h"
#include "shell/ErrorTable.h"

namespace kotessel {

// Code 0: S_OK, nothing touched. Any other code: the table's HRESULT, with error information
// (description = message, source = ProgID registered for `clsid` or empty, interface = `iid`)
// installed as the calling thread's. Never fails: the HRESULT comes back whatever happens
// while publishing.
HRESULT ReportError(uint32_t code, REFCLSID clsid, REFIID iid) noexcept;

}  // namespace kotessel
