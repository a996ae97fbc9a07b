#include "shell/ObjectLock.h"

namespace kotessel {

ObjectLock::ObjectLock(HANDLE mutex) noexcept : mutex_(mutex) {
  if (!mutex_) return;
  const DWORD r = WaitForSingleObject(mutex_, INFINITE);
  owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

ObjectLock::~ObjectLock() {
  if (owned_) ReleaseMutex(mutex_);
}

}  // namespace kotessel
