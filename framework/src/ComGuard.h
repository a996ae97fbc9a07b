// Keeps exceptions from crossing an interface method: what a body throws becomes its HRESULT.
#pragma once

#include <new>

#include "kocom/types.h"

namespace kofw {

template <class F>
HRESULT ComGuard(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kofw
