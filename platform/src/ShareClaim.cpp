#include "ShareClaim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace kocom::detail {
namespace {

// The claim bytes: past anything a file can hold, so a lock there never meets one on data.
constexpr off_t kClaimBase = INT64_MAX - 15;
enum ClaimByte : off_t { kReads = 0, kWrites = 1, kRefusesReaders = 2, kRefusesWriters = 3, kClaimBytes = 4 };

struct Table {
  std::mutex lock;
  std::map<std::pair<dev_t, ino_t>, ShareClaims> files;
};

// Never destroyed: handles may be closed from static destructors of other modules.
Table& table() {
  static Table* t = new Table;
  return *t;
}

ShareClaims ClaimsOf(bool read, bool write, DWORD shareMode) {
  ShareClaims c;
  if (!read && !write) return c;
  c.reading = read;
  c.writing = write;
  c.refusingReaders = !(shareMode & FILE_SHARE_READ);
  c.refusingWriters = !(shareMode & FILE_SHARE_WRITE);
  return c;
}

void Add(ShareClaims& to, const ShareClaims& c, int sign) {
  to.reading += sign * c.reading;
  to.writing += sign * c.writing;
  to.refusingReaders += sign * c.refusingReaders;
  to.refusingWriters += sign * c.refusingWriters;
}

bool SetLock(int fd, short type, off_t at, off_t len) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = kClaimBase + at;
  l.l_len = len;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// Whether another description (of any process) holds the claim byte `at`. Only a lock on that
// one byte is a claim: a program locking the whole file is not using share modes.
bool HeldElsewhere(int fd, off_t at) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = kClaimBase + at;
  l.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &l) != 0 || l.l_type == F_UNLCK) return false;
  return l.l_start == kClaimBase + at && l.l_len == 1;
}

// A read-only description of the same file for the locks: a read lock needs read access. -1 when
// the file cannot be read (its claims then stay in this process).
int ReadableDescription(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY) return fd;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

bool SharingConflicts(const ShareClaims& held, bool read, bool write, DWORD shareMode) {
  if (!read && !write) return false;
  const ShareClaims c = ClaimsOf(read, write, shareMode);
  return (c.reading && held.refusingReaders) || (c.writing && held.refusingWriters) ||
         (c.refusingReaders && held.reading) || (c.refusingWriters && held.writing);
}

std::unique_ptr<ShareClaim> ShareClaim::Take(int fd, const struct stat& st, bool read, bool write, bool cuts,
                                             DWORD shareMode) {
  // Cutting the file is checked as writing it; the handle claims only the access it keeps.
  const ShareClaims mine = ClaimsOf(read, write, shareMode);
  // Holds nothing of the table's until the end: a refused claim's destructor only drops its locks.
  std::unique_ptr<ShareClaim> claim(new ShareClaim(st.st_dev, st.st_ino, ShareClaims{}));
  if (!read && !write && !cuts) return claim;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  ShareClaims& held = t.files[{st.st_dev, st.st_ino}];
  if (SharingConflicts(held, read, write || cuts, shareMode)) {
    if (!held.reading && !held.writing) t.files.erase({st.st_dev, st.st_ino});
    SetLastError(ERROR_SHARING_VIOLATION);
    return nullptr;
  }
  // Other processes: claim first, then look, so of two opens racing both may fail, never both
  // succeed.
  claim->lockFd_ = ReadableDescription(fd);
  claim->ownsLockFd_ = claim->lockFd_ >= 0 && claim->lockFd_ != fd;
  if (claim->lockFd_ >= 0) {
    const std::pair<int, off_t> kinds[] = {{mine.reading, kReads},
                                           {mine.writing, kWrites},
                                           {mine.refusingReaders, kRefusesReaders},
                                           {mine.refusingWriters, kRefusesWriters}};
    for (const auto& [on, at] : kinds)
      if (on) SetLock(claim->lockFd_, F_RDLCK, at, 1);
    ShareClaims seen;  // of any description but this one, this process's included
    seen.reading = HeldElsewhere(claim->lockFd_, kReads);
    seen.writing = HeldElsewhere(claim->lockFd_, kWrites);
    seen.refusingReaders = HeldElsewhere(claim->lockFd_, kRefusesReaders);
    seen.refusingWriters = HeldElsewhere(claim->lockFd_, kRefusesWriters);
    if (SharingConflicts(seen, read, write || cuts, shareMode)) {
      if (!held.reading && !held.writing) t.files.erase({st.st_dev, st.st_ino});
      claim.reset();
      SetLastError(ERROR_SHARING_VIOLATION);
      return nullptr;
    }
  }
  Add(held, mine, +1);
  if (!held.reading && !held.writing) t.files.erase({st.st_dev, st.st_ino});
  claim->mine_ = mine;
  return claim;
}

ShareClaim::~ShareClaim() {
  if (lockFd_ >= 0) {
    SetLock(lockFd_, F_UNLCK, 0, kClaimBytes);
    if (ownsLockFd_) ::close(lockFd_);
  }
  if (!mine_.reading && !mine_.writing) return;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.files.find({dev_, ino_});
  if (it == t.files.end()) return;
  Add(it->second, mine_, -1);
  if (!it->second.reading && !it->second.writing) t.files.erase(it);
}

}  // namespace kocom::detail
