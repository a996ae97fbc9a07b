// Text helpers of the type library calls: UTF-16 <-> UTF-8 for paths, registry key names.
#pragma once

#include <string>

#include "kocom/types.h"

namespace kocom::typelib {

std::string ToUtf8(std::u16string_view s);
// "maj.min" in hexadecimal, as type library versions are named in the registry.
std::u16string VersionKey(WORD major, WORD minor);
std::u16string Hex(DWORD value);
std::u16string GuidString(const GUID& guid);

}  // namespace kocom::typelib
