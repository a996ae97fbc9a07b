// Every test process gets its own registry file, and helpers to read the registry back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kocom/kocom.h"

namespace atltest {

// Nested listing of a key: names, value names, types and data, sorted; "" when it is missing.
std::string Dump(const char16_t* path);
// The whole of HKEY_CLASSES_ROOT.
std::string DumpAll();
bool KeyExists(const char16_t* path);
// REG_SZ text of a value (name null: the default value); nullopt-like "<missing>" when absent.
std::u16string StringValue(const char16_t* path, const char16_t* name = nullptr);
DWORD DwordValue(const char16_t* path, const char16_t* name);
void CreateKey(const char16_t* path);
std::string Narrow(std::u16string_view s);

}  // namespace atltest
