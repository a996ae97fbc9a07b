// Kernel-object handles. A HANDLE is the address of a live object registered here; every call
// looks it up first, so a stale, closed or made-up handle gives ERROR_INVALID_HANDLE instead of
// touching freed memory. The shared_ptr keeps the object alive while a call uses it, even if
// another thread closes the handle meanwhile.
#pragma once

#include <memory>

#include "kocom/winbase.h"

namespace kocom::detail {

enum class HandleKind { File, Mutex };

class HandleObject {
 public:
  explicit HandleObject(HandleKind kind) : kind_(kind) {}
  virtual ~HandleObject() = default;
  HandleKind kind() const { return kind_; }
  // Called when the handle is closed and no call is using it; false with the last error set
  // when that failed. Otherwise the destructor does the work.
  virtual bool close() { return true; }

 private:
  HandleKind kind_;
};

HANDLE addHandle(std::shared_ptr<HandleObject> obj);
// Null with ERROR_INVALID_HANDLE set when h is not a live handle of that kind.
std::shared_ptr<HandleObject> findHandle(HANDLE h, HandleKind kind);
template <class T>
std::shared_ptr<T> findHandleAs(HANDLE h, HandleKind kind) {
  return std::static_pointer_cast<T>(findHandle(h, kind));
}

}  // namespace kocom::detail
