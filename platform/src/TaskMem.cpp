// Task memory: the allocator strings and buffers handed across module boundaries use.
#include <cstdlib>

#include "kocom/combase.h"

// A zero-byte request still yields a unique pointer, as the platform's allocator does.
STDAPI_(void*) CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

STDAPI_(void*) CoTaskMemRealloc(void* pv, SIZE_T cb) {
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb);
}

STDAPI_(void) CoTaskMemFree(void* pv) { std::free(pv); }
