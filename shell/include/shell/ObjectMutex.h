// The Win32 mutex an object's methods take through ObjectLock, owned for the object's life.
#pragma once

#include "kocom/winbase.h"

namespace kotessel::shell {

class ObjectMutex {
 public:
  ObjectMutex() = default;
  ~ObjectMutex();
  ObjectMutex(const ObjectMutex&) = delete;
  ObjectMutex& operator=(const ObjectMutex&) = delete;

  // False when the system has no mutex to give; the object then refuses to be made.
  bool Create() noexcept;
  HANDLE Get() const noexcept { return m_handle; }

 private:
  HANDLE m_handle = nullptr;
};

}  // namespace kotessel::shell
