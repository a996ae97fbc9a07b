// One Win32 file handle of the DV file object, closed when the object goes. Every call is a thin
// layer over one Win32 call; a failure comes back as the HRESULT of the thread's last error.
// The handle's position is remembered once a seek has worked, so a seek to where the last read
// or write ended (frame after frame) makes no call.
#pragma once

#include <cstdint>
#include <optional>

#include "kocom/winbase.h"

namespace kotessel::dvfile {

class ClsFrameFile {
 public:
  ClsFrameFile() = default;
  ~ClsFrameFile() { Close(); }
  ClsFrameFile(const ClsFrameFile&) = delete;
  ClsFrameFile& operator=(const ClsFrameFile&) = delete;

  // An existing file, read access, shared for reading and writing, sequential-scan hint. A held
  // handle is kept on failure and replaced (closed) on success.
  HRESULT OpenForReading(LPCWSTR name);
  // Creates or empties the file, write access, shared for reading and writing.
  HRESULT OpenForWriting(LPCWSTR name);
  // The short-lived handle of the file test: read access, shared for reading only, never creates.
  HRESULT OpenForProbe(LPCWSTR name);

  // Unsigned 64-bit size; `size` is left alone on failure.
  HRESULT Size(uint64_t* size) const;
  // Absolute position from the start of the file; no call when the handle is there already.
  HRESULT Seek(int64_t offset);
  // A short count (end of file) is success.
  HRESULT Read(void* buffer, DWORD count, DWORD* read);
  // The whole count or a failure: a partial write (a full disk, a size limit) is an error.
  HRESULT Write(const void* buffer, DWORD count);
  void Close();

  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

 private:
  HRESULT Open(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags);

  HANDLE m_handle = INVALID_HANDLE_VALUE;
  std::optional<int64_t> m_position;  // the handle's file pointer, when this object knows it
};

// The HRESULT of the thread's last Win32 error; E_FAIL when a call failed without setting one.
HRESULT LastErrorResult();

}  // namespace kotessel::dvfile
