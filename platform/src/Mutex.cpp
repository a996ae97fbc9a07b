// Win32 mutexes: recursive for the owning thread, released by the owner only. A thread that
// ends while owning one leaves it abandoned; the next waiter takes it over and is told so with
// WAIT_ABANDONED. Named mutexes are shared within the process (there is no cross-process
// namespace here: every module and host of a process shares one libkocom).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HandleTable.h"
#include "Unicode.h"

namespace kocom::detail {
namespace {

struct MutexState {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;  // default id: nobody
  uint32_t count = 0;
  bool abandoned = false;
};

struct MutexHandle : HandleObject {
  explicit MutexHandle(std::shared_ptr<MutexState> s) : HandleObject(HandleKind::Mutex), state(std::move(s)) {}
  std::shared_ptr<MutexState> state;
};

// Set once this thread's list is destroyed: a later thread-exit or static destructor that still
// takes a mutex (a host's global smart pointer releasing an object) must not touch the list.
thread_local bool t_ownedGone = false;

// The mutexes this thread owns, so its exit can mark them abandoned.
struct OwnedByThread {
  std::vector<std::weak_ptr<MutexState>> held;
  ~OwnedByThread() {
    t_ownedGone = true;
    auto me = std::this_thread::get_id();
    for (auto& w : held) {
      if (auto s = w.lock()) {
        std::lock_guard<std::mutex> g(s->m);
        if (s->owner == me) {
          s->owner = std::thread::id();
          s->count = 0;
          s->abandoned = true;
          s->cv.notify_all();
        }
      }
    }
  }
};
thread_local OwnedByThread t_owned;

void noteOwned(const std::shared_ptr<MutexState>& s) {
  if (!t_ownedGone) t_owned.held.push_back(s);
}
void noteReleased(const MutexState* s) {
  if (t_ownedGone) return;
  auto& v = t_owned.held;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [s](const std::weak_ptr<MutexState>& w) {
                           auto p = w.lock();
                           return !p || p.get() == s;
                         }),
          v.end());
}

struct NamedMutexes {
  std::mutex lock;
  std::map<std::u16string, std::weak_ptr<MutexState>> byName;
};
NamedMutexes& named() {
  static NamedMutexes* n = new NamedMutexes;
  return *n;
}

DWORD waitMutex(const std::shared_ptr<MutexState>& s, DWORD ms) {
  auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> g(s->m);
  if (s->owner == me) {
    if (s->count == 0x7FFFFFFFu) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // recursion count exhausted
      return WAIT_FAILED;
    }
    ++s->count;
    return WAIT_OBJECT_0;
  }
  auto isFree = [&] { return s->owner == std::thread::id(); };
  if (ms == INFINITE) {
    s->cv.wait(g, isFree);
  } else if (!s->cv.wait_for(g, std::chrono::milliseconds(ms), isFree)) {
    return WAIT_TIMEOUT;
  }
  s->owner = me;
  s->count = 1;
  bool wasAbandoned = std::exchange(s->abandoned, false);
  g.unlock();
  noteOwned(s);
  return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

}  // namespace
}  // namespace kocom::detail

using namespace kocom::detail;

STDAPI_(HANDLE) CreateMutexW(SECURITY_ATTRIBUTES* sa, BOOL initialOwner, LPCWSTR name) {
  try {
    std::shared_ptr<MutexState> state;
    bool existed = false;
    if (name && *name) {
      NamedMutexes& n = named();
      std::lock_guard<std::mutex> g(n.lock);
      auto& slot = n.byName[std::u16string(name)];
      state = slot.lock();
      existed = state != nullptr;
      if (!state) slot = state = std::make_shared<MutexState>();
    } else {
      state = std::make_shared<MutexState>();
    }
    // An existing named mutex is opened as it is; initial ownership applies to a new one only.
    if (initialOwner && !existed) waitMutex(state, INFINITE);
    HANDLE h = addHandle(std::make_shared<MutexHandle>(std::move(state)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

STDAPI_(DWORD) WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  auto mh = findHandleAs<MutexHandle>(h, HandleKind::Mutex);
  if (!mh) return WAIT_FAILED;  // files and unknown handles are not waitable here
  try {
    return waitMutex(mh->state, milliseconds);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return WAIT_FAILED;
  }
}

STDAPI_(BOOL) ReleaseMutex(HANDLE h) {
  auto mh = findHandleAs<MutexHandle>(h, HandleKind::Mutex);
  if (!mh) return FALSE;
  MutexState& s = *mh->state;
  std::unique_lock<std::mutex> g(s.m);
  if (s.owner != std::this_thread::get_id()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--s.count == 0) {
    s.owner = std::thread::id();
    s.cv.notify_all();
    g.unlock();
    noteReleased(&s);
  }
  return TRUE;
}
