#include "WriteFailure.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ServerClient.h"
#include "kocom/winbase.h"

namespace kotessel::cli {

namespace {

// The errno behind the runtime's error code, 0 for one that is no OS reason.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_WRITE_FAULT: return EIO;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return 0;
  }
}

}  // namespace

void WriteFailure::arm() { SetLastError(0); }

std::string WriteFailure::reason(const std::string& output) {
  if (const int err = errnoOf(GetLastError())) return std::strerror(err);
  if (output == "-") return {};
  std::filesystem::path folder = std::filesystem::path(output).parent_path();
  if (folder.empty()) folder = ".";
  struct statvfs fs;
  if (::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0) return std::strerror(ENOSPC);
  return {};
}

void WriteFailure::raise(HRESULT hr, const std::string& output) {
  const std::string why = reason(output);
  const ServerFault fault = ServerClient::fault(hr);
  throw ServerError(output + ": " + (why.empty() ? fault.text() : why), fault);
}

}  // namespace kotessel::cli
