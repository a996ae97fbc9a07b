#include "dvfile/ClsFrameFile.h"

namespace kotessel::dvfile {

HRESULT LastErrorResult() {
  const DWORD err = GetLastError();
  return err == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(err);
}

HRESULT ClsFrameFile::Open(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  HANDLE h = CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorResult();
  Close();
  m_handle = h;
  // Known only after a seek has worked: one that fails (a FIFO) fails every time, as it did.
  m_position.reset();
  return S_OK;
}

HRESULT ClsFrameFile::OpenForReading(LPCWSTR name) {
  return Open(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

HRESULT ClsFrameFile::OpenForWriting(LPCWSTR name) {
  return Open(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN);
}

HRESULT ClsFrameFile::OpenForProbe(LPCWSTR name) {
  return Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY);
}

HRESULT ClsFrameFile::Size(uint64_t* size) const {
  SetLastError(ERROR_SUCCESS);
  DWORD high = 0;
  const DWORD low = GetFileSize(m_handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return LastErrorResult();
  *size = (static_cast<uint64_t>(high) << 32) | low;
  return S_OK;
}

HRESULT ClsFrameFile::Seek(int64_t offset) {
  if (offset == m_position) return S_OK;
  m_position.reset();
  SetLastError(ERROR_SUCCESS);
  LONG high = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
  const DWORD low = SetFilePointer(m_handle, static_cast<LONG>(static_cast<uint32_t>(offset)), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return LastErrorResult();
  m_position = offset;
  return S_OK;
}

HRESULT ClsFrameFile::Read(void* buffer, DWORD count, DWORD* read) {
  DWORD got = 0;
  if (!ReadFile(m_handle, buffer, count, &got, nullptr)) {
    *read = 0;
    m_position.reset();  // part may have been read
    return LastErrorResult();
  }
  *read = got;
  if (m_position) *m_position += got;
  return S_OK;
}

HRESULT ClsFrameFile::Write(const void* buffer, DWORD count) {
  DWORD put = 0;
  const bool ok = WriteFile(m_handle, buffer, count, &put, nullptr);
  if (!ok || put != count) {
    m_position.reset();  // part may have been written
    return ok ? HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL) : LastErrorResult();
  }
  if (m_position) *m_position += count;
  return S_OK;
}

void ClsFrameFile::Close() {
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  m_position.reset();
}

}  // namespace kotessel::dvfile
