// Holds an object's Win32 mutex for a scope. The mutex is re-entrant for its owning thread, so a
// method may call another through the object's own interface while holding it. The wait is
// infinite; an abandoned mutex is simply taken over, and only a mutex actually taken is released.
#pragma once

#include "kocom/winbase.h"
#include "shell/ObjectMutex.h"

namespace kotessel::shell {

class ObjectLock {
 public:
  explicit ObjectLock(HANDLE mutex) noexcept;
  explicit ObjectLock(const ObjectMutex& mutex) noexcept : ObjectLock(mutex.Get()) {}
  ~ObjectLock();
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

 private:
  HANDLE m_mutex;
  bool m_owned = false;
};

}  // namespace kotessel::shell
