#include "shell/ObjectLock.h"

namespace kotessel::shell {

ObjectLock::ObjectLock(HANDLE mutex) noexcept : m_mutex(mutex) {
  if (!m_mutex) return;
  const DWORD r = WaitForSingleObject(m_mutex, INFINITE);
  m_owned = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

ObjectLock::~ObjectLock() {
  if (m_owned) ReleaseMutex(m_mutex);
}

}  // namespace kotessel::shell
