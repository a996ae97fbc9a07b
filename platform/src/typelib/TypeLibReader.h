// Reads the binary type library idlc writes (format at the top of TypeLibReader.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TypeLibModel.h"

namespace kocom::typelib {

inline constexpr char kMagic[4] = {'K', 'O', 'T', 'L'};

// True when the bytes start like a type library of this format.
bool HasTypeLibMagic(const void* data, size_t size);

// S_OK and the library; TYPE_E_UNSUPFORMAT when the bytes are not this format or a version this
// reader does not know; TYPE_E_INVDATAREAD when they are cut short or inconsistent.
HRESULT ReadTypeLib(const void* data, size_t size, Library& out);

}  // namespace kocom::typelib
