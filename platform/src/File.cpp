// Win32 files over POSIX descriptors. Share modes of regular files are enforced as the platform
// enforces them (ShareClaim); a folder, a FIFO or a device shares freely.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "HandleTable.h"
#include "ShareClaim.h"
#include "SignalGuard.h"
#include "Unicode.h"

namespace kocom::detail {
namespace {

struct FileHandle : HandleObject {
  FileHandle(int f, bool r, bool w, std::unique_ptr<ShareClaim> c)
      : HandleObject(HandleKind::File), fd(f), canRead(r), canWrite(w), claim(std::move(c)) {}
  ~FileHandle() override {
    claim.reset();
    if (fd >= 0) ::close(fd);
  }
  bool close() override {
    claim.reset();  // before the descriptor goes, since its locks go with it
    int f = fd;
    fd = -1;
    // The descriptor is gone whatever close() says; EIO still means written data was lost.
    if (::close(f) != 0 && errno == EIO) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    return true;
  }
  int fd;
  bool canRead;
  bool canWrite;
  std::unique_ptr<ShareClaim> claim;  // null for what is no regular file
};

DWORD errorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EIO: return ERROR_GEN_FAILURE;
    default: return ERROR_GEN_FAILURE;
  }
}

// ENOENT means a missing folder when the parent is not there, a missing file otherwise.
DWORD missingError(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

DWORD openError(int e, const std::string& path) { return e == ENOENT ? missingError(path) : errorFromErrno(e); }

std::shared_ptr<FileHandle> fileOf(HANDLE h) { return findHandleAs<FileHandle>(h, HandleKind::File); }

}  // namespace
}  // namespace kocom::detail

using namespace kocom::detail;

namespace kocom::detail {
namespace {

// The steps of CreateFileW. Each failing step sets the thread's last error.
struct OpenedFd {
  int fd = -1;
  bool existed = false;   // the disposition found the file there
  bool truncate = false;  // still to be cut to 0 (CREATE_ALWAYS over an existing file)
};

// The arguments the call can refuse before touching the file system; the path in UTF-8.
bool CheckCreateArguments(LPCWSTR fileName, DWORD shareMode, std::string& path) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!*fileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (shareMode & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!fileNameFromWide(fileName, path)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

// Opens `path` as the creation disposition says; fd -1 (last error set) on failure.
OpenedFd OpenByDisposition(const std::string& path, DWORD disposition, int flags, mode_t mode, bool wantWrite) {
  OpenedFd o;
  switch (disposition) {
    case CREATE_NEW: o.fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode); break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Exclusive create first, so "the file existed" is known without a race.
      o.fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (o.fd < 0 && errno == EEXIST) {
        o.existed = true;
        // A directory must not be truncated or opened for writing: checked before O_TRUNC.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          SetLastError(ERROR_ACCESS_DENIED);
          return o;
        }
        // Truncated once open, and only when there is something to cut: ext4 takes any
        // truncation for a replace and writes the whole new file out at close.
        o.truncate = disposition == CREATE_ALWAYS;
        if (o.truncate && !wantWrite) flags = (flags & ~O_ACCMODE) | O_RDWR;  // truncation needs write access
        o.fd = ::open(path.c_str(), flags, mode);
      }
      break;
    case OPEN_EXISTING: o.fd = ::open(path.c_str(), flags, mode); break;
    case TRUNCATE_EXISTING:
      if (!wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return o;
      }
      o.fd = ::open(path.c_str(), flags | O_TRUNC, mode);
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return o;
  }
  if (o.fd < 0) SetLastError(openError(errno, path));
  return o;
}

// Refuses a folder; false (fd closed, last error set) on failure.
bool StatOpened(const OpenedFd& o, struct stat& st) {
  if (::fstat(o.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(o.fd);
    SetLastError(ERROR_ACCESS_DENIED);  // a folder is no file, as on the platform
    return false;
  }
  return true;
}

// Cuts a file CREATE_ALWAYS found; false (last error set) on failure.
bool TruncateFound(const OpenedFd& o, const struct stat& st) {
  if (o.truncate && S_ISREG(st.st_mode)) {
    if (st.st_size > 0 && ::ftruncate(o.fd, 0) != 0) {
      SetLastError(errorFromErrno(errno));
      return false;
    }
    // An empty file still takes the modification time truncating would have given it.
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (st.st_size == 0) ::futimens(o.fd, times);
  }
  return true;
}

}  // namespace
}  // namespace kocom::detail

STDAPI_(HANDLE)
CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* sa, DWORD creationDisposition,
            DWORD flagsAndAttributes, HANDLE templateFile) {
  try {
    std::string path;
    if (!CheckCreateArguments(fileName, shareMode, path)) return INVALID_HANDLE_VALUE;
    bool wantRead = desiredAccess & GENERIC_READ;
    bool wantWrite = desiredAccess & GENERIC_WRITE;
    int flags = O_CLOEXEC | O_NOCTTY | (wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY);
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    const OpenedFd o = OpenByDisposition(path, creationDisposition, flags, mode, wantWrite);
    struct stat st;
    if (o.fd < 0 || !StatOpened(o, st)) return INVALID_HANDLE_VALUE;
    // The claim comes before the cut: a file others may not have written is left as it was. Cutting
    // it is writing it.
    std::unique_ptr<ShareClaim> claim;
    if (S_ISREG(st.st_mode) && !(claim = ShareClaim::Take(o.fd, st, wantRead, wantWrite, o.truncate, shareMode))) {
      ::close(o.fd);
      return INVALID_HANDLE_VALUE;
    }
    if (!TruncateFound(o, st)) {
      claim.reset();  // its locks may sit on the descriptor
      ::close(o.fd);
      return INVALID_HANDLE_VALUE;
    }
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(o.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(o.fd, 0, 0, POSIX_FADV_RANDOM);
    HANDLE h = addHandle(std::make_shared<FileHandle>(o.fd, wantRead, wantWrite, std::move(claim)));
    SetLastError(o.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

STDAPI_(BOOL) ReadFile(HANDLE h, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped) {
  if (bytesRead) *bytesRead = 0;
  auto f = fileOf(h);
  if (!f) return FALSE;
  if (overlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!f->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!buffer && bytesToRead) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  DWORD done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < bytesToRead) {
    ssize_t n = ::read(f->fd, p + done, bytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (bytesRead) *bytesRead = done;
      SetLastError(errno == EIO ? ERROR_READ_FAULT : errorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with what was read
    done += static_cast<DWORD>(n);
  }
  if (bytesRead) *bytesRead = done;
  return TRUE;
}

STDAPI_(BOOL) WriteFile(HANDLE h, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, OVERLAPPED* overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  auto f = fileOf(h);
  if (!f) return FALSE;
  if (overlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!buffer && bytesToWrite) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  DWORD done = 0;
  const auto* p = static_cast<const char*>(buffer);
  FileSizeSignalGuard guard;
  while (done < bytesToWrite) {
    ssize_t n = ::write(f->fd, p + done, bytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (bytesWritten) *bytesWritten = done;
      SetLastError(errno == EIO ? ERROR_WRITE_FAULT : errorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) {  // no progress and no error: treat as a full medium rather than spin
      if (bytesWritten) *bytesWritten = done;
      SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = done;
  return TRUE;
}

STDAPI_(DWORD) SetFilePointer(HANDLE h, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
  auto f = fileOf(h);
  if (!f) return INVALID_SET_FILE_POINTER;
  // Without a high word the distance is the signed 32-bit low word and the result must fit 32 bits.
  int64_t distance = distanceHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                static_cast<uint32_t>(distanceLow))
                         : static_cast<int64_t>(distanceLow);
  int64_t base;
  switch (moveMethod) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = ::lseek(f->fd, 0, SEEK_CUR); break;
    case FILE_END: {
      struct stat st;
      base = ::fstat(f->fd, &st) == 0 ? st.st_size : -1;
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    SetLastError(errorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target;
  if (__builtin_add_overflow(base, distance, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (!distanceHigh && target > 0xFFFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(f->fd, target, SEEK_SET) < 0) {
    SetLastError(errorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  // A low word of 0xFFFFFFFF is a valid position: a cleared last error tells it from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(target & 0xFFFFFFFFu);
}

STDAPI_(DWORD) GetFileSize(HANDLE h, DWORD* fileSizeHigh) {
  auto f = fileOf(h);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(errorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}
