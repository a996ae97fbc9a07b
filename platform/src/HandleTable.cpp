#include "HandleTable.h"

#include <mutex>
#include <unordered_map>

namespace kocom::detail {
namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<HANDLE, std::shared_ptr<HandleObject>> live;
};

// Never destroyed: handles may still be closed from static destructors of other modules.
Table& table() {
  static Table* t = new Table;
  return *t;
}

}  // namespace

HANDLE addHandle(std::shared_ptr<HandleObject> obj) {
  HANDLE h = obj.get();
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.live.emplace(h, std::move(obj));
  return h;
}

std::shared_ptr<HandleObject> findHandle(HANDLE h, HandleKind kind) {
  Table& t = table();
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.live.find(h);
    if (it != t.live.end() && it->second->kind() == kind) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace kocom::detail

using namespace kocom::detail;

STDAPI_(BOOL) CloseHandle(HANDLE h) {
  std::shared_ptr<HandleObject> obj;
  {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.live.find(h);
    if (it != t.live.end()) {
      obj = std::move(it->second);
      t.live.erase(it);
    }
  }
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Another thread still inside a call on this handle keeps the object (and its descriptor)
  // until it returns; the last reference then closes it, so a descriptor number is never
  // reused under a running call.
  if (obj.use_count() > 1) return TRUE;
  return obj->close() ? TRUE : FALSE;
}
