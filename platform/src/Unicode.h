// UTF-16 helpers shared by the runtime: conversion to and from UTF-8 at the POSIX boundary and
// the case folding used for registry names and case-insensitive compares.
#pragma once

#include <string>
#include <string_view>

#include "kocom/types.h"

namespace kocom::detail {

size_t wideLength(const char16_t* s);
// Lone surrogates make the conversion fail (false), so a bad name never aliases a good one.
bool toUtf8(std::u16string_view in, std::string& out);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string fromUtf8(std::string_view in);
// The length of the valid UTF-8 sequence at the front of `s`; 0 when there is none.
size_t validUtf8Sequence(std::string_view s);
// File names, both ways without loss: valid UTF-8 converts as above, and each byte that is not
// part of valid UTF-8 becomes the lone surrogate U+DC00 + byte (U+DC80..U+DCFF) and back. The way
// back refuses (false) UTF-16 the way there cannot produce, so no two names reach one file.
std::u16string fileNameToWide(std::string_view bytes);
bool fileNameFromWide(std::u16string_view wide, std::string& bytes);
// Simple per-code-unit upper-case folding (full Unicode table of the C.UTF-8 locale when it
// exists, ASCII otherwise); surrogates are left as they are.
char16_t foldCase(char16_t c);
std::u16string foldCase(std::u16string_view s);
int compareOrdinal(std::u16string_view a, std::u16string_view b);
int compareNoCase(std::u16string_view a, std::u16string_view b);
bool equalNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace kocom::detail
