// MultiByteToWideChar / WideCharToMultiByte for the one code page this platform speaks, UTF-8,
// and the lossless file-name pair beside them.
#include <cstring>
#include <string>

#include "Unicode.h"
#include "kocom/winbase.h"

namespace {

// Converts text and file names between UTF-8 and UTF-16 under the Win32 sizing protocol, where a
// caller can first ask for the length and then call again with a buffer. Each exported function
// checks its arguments, settles the input length, converts into a temporary string and hands that
// to deliver. Failures return 0 and set the last error, and exceptions are caught so that none
// crosses the C boundary.
bool knownCodePage(UINT cp) { return cp == CP_UTF8 || cp == CP_ACP; }

// Strict UTF-8 check, so MB_ERR_INVALID_CHARS can refuse what fromUtf8 would replace.
bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = kocom::detail::validUtf8Sequence(s.substr(i));
    // Zero marks an invalid sequence; returning here also keeps the loop from standing still.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Sizes count elements of Out, so char16_t units for wide output and bytes for UTF-8. No
// terminator is added: the output has one only if the converted input did.
template <class Out>
int deliver(const Out& converted, typename Out::value_type* out, int outSize) {
  const int needed = static_cast<int>(converted.size());
  // Tested before the buffer is looked at, so a size query may pass a null pointer.
  if (outSize == 0) return needed;
  // All or nothing: a buffer that is too small is left untouched. Three units needed with room for
  // two returns 0.
  if (outSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, converted.data(), converted.size() * sizeof(typename Out::value_type));
  return needed;
}

}  // namespace

STDAPI_(int)
MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wide, int cchWide) {
  if (!knownCodePage(codePage) || !multiByte || cbMultiByte == 0 || cbMultiByte < -1 || cchWide < 0 ||
      (cchWide > 0 && !wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    // With -1, "abc" counts as 4 because its NUL is converted too; an explicit count of 3 yields
    // unterminated output.
    const size_t n = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(cbMultiByte);
    const std::string_view in(multiByte, n);
    // Runs ahead of deliver, so with this flag even a size query fails on invalid input.
    if ((flags & MB_ERR_INVALID_CHARS) && !validUtf8(in)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    return deliver(kocom::detail::fromUtf8(in), wide, cchWide);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

STDAPI_(int)
WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWide, LPSTR multiByte, int cbMultiByte,
                    LPCSTR defaultChar, BOOL* usedDefaultChar) {
  // As on the platform, UTF-8 takes no default character.
  if (!knownCodePage(codePage) || !wide || cchWide == 0 || cchWide < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !multiByte) || (codePage == CP_UTF8 && (defaultChar || usedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    const size_t n = cchWide == -1 ? kocom::detail::wideLength(wide) + 1 : static_cast<size_t>(cchWide);
    // A private copy, because the replacement below writes into it and the caller's text is const.
    std::u16string in(wide, n);
    std::string out;
    if (!kocom::detail::toUtf8(in, out)) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      // Lone surrogates become U+FFFD.
      for (size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
          // Steps over the low half of a valid pair, which the next round would otherwise take for
          // a lone surrogate. D83D DE00 stays whole, while D83D 0041 becomes FFFD 0041.
          ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
          in[i] = 0xFFFD;
        }
      }
      kocom::detail::toUtf8(in, out);
    }
    return deliver(out, multiByte, cbMultiByte);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

STDAPI_(int) KoFileNameToWide(LPCSTR bytes, int cbBytes, LPWSTR wide, int cchWide) {
  if (!bytes || cbBytes == 0 || cbBytes < -1 || cchWide < 0 || (cchWide > 0 && !wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    const size_t n = cbBytes == -1 ? std::strlen(bytes) + 1 : static_cast<size_t>(cbBytes);
    // Invalid bytes are no error here: 0xFF becomes U+DCFF, so the name can be turned back into
    // the same bytes.
    return deliver(kocom::detail::fileNameToWide(std::string_view(bytes, n)), wide, cchWide);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

STDAPI_(int) KoFileNameFromWide(LPCWSTR wide, int cchWide, LPSTR bytes, int cbBytes) {
  if (!wide || cchWide == 0 || cchWide < -1 || cbBytes < 0 || (cbBytes > 0 && !bytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    const size_t n = cchWide == -1 ? kocom::detail::wideLength(wide) + 1 : static_cast<size_t>(cchWide);
    std::string out;
    // Refuses instead of substituting U+FFFD, since an altered name would denote a different file.
    if (!kocom::detail::fileNameFromWide(std::u16string_view(wide, n), out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    return deliver(out, bytes, cbBytes);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}
