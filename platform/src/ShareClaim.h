// Share modes enforced as the platform enforces them, for regular files: among the handles of
// this process through a table keyed by device and inode, and against other processes that use
// this runtime through open file description locks (F_OFD_SETLK) on single bytes far past any
// data, one byte a claim. A handle with data access claims what it does (reads, writes) and what
// its share mode refuses (others reading, others writing); an open that meets a claim it cannot
// live with fails with ERROR_SHARING_VIOLATION, before the file is cut or written.
#pragma once

#include <sys/stat.h>

#include <memory>

#include "kocom/winbase.h"

namespace kocom::detail {

// What the open handles of one file hold between them.
struct ShareClaims {
  int reading = 0;
  int writing = 0;
  int refusingReaders = 0;  // share modes without FILE_SHARE_READ
  int refusingWriters = 0;  // share modes without FILE_SHARE_WRITE
};

// Whether an open for reading and/or writing with `shareMode` conflicts with what is held.
bool SharingConflicts(const ShareClaims& held, bool read, bool write, DWORD shareMode);

class ShareClaim {
 public:
  // Claims the open of `fd` (a regular file, `st` its status; `cuts`: the open empties it): null
  // with ERROR_SHARING_VIOLATION set when another handle's claims forbid it. An open without data
  // access claims nothing.
  static std::unique_ptr<ShareClaim> Take(int fd, const struct stat& st, bool read, bool write, bool cuts,
                                          DWORD shareMode);
  // Gives the claims back: the table's entry and the locks.
  ~ShareClaim();
  ShareClaim(const ShareClaim&) = delete;
  ShareClaim& operator=(const ShareClaim&) = delete;

 private:
  ShareClaim(dev_t dev, ino_t ino, const ShareClaims& mine) : dev_(dev), ino_(ino), mine_(mine) {}

  dev_t dev_;
  ino_t ino_;
  ShareClaims mine_;  // one of each kind at most
  int lockFd_ = -1;   // the description holding the locks (-1: none)
  bool ownsLockFd_ = false;
};

}  // namespace kocom::detail
