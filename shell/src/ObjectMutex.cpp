#include "shell/ObjectMutex.h"

namespace kotessel::shell {

ObjectMutex::~ObjectMutex() {
  if (m_handle) CloseHandle(m_handle);
}

bool ObjectMutex::Create() noexcept {
  if (!m_handle) m_handle = CreateMutexW(nullptr, FALSE, nullptr);
  return m_handle != nullptr;
}

}  // namespace kotessel::shell
