// No exception crosses a COM boundary. Every export and interface method ends its body in the one
// guard, which maps what escaped through the answers of its class:
//
//   HRESULT CThing::Go() {
//     try {
//       ...
//     }
//     KOCOM_CATCH_RETURN(kErrors)
//   }
//
//   HRESULT CThing::Stop() { return kocom::atl::CatchReturn(kErrors, [&] { ... }); }  // the same
//
// `errors` has MemoryError(), answered for running out of memory, and UnexpectedError(), for
// anything else. They run inside the catch block, so they may publish error information; they
// must not throw.
#pragma once

#include <new>

#include "kocom/types.h"

namespace kocom::atl {

// Fixed answers, for code without error information of its own.
struct FixedErrors {
  HRESULT memory;
  HRESULT unexpected;
  HRESULT MemoryError() const noexcept { return memory; }
  HRESULT UnexpectedError() const noexcept { return unexpected; }
};

// What the module exports and classes without error information answer.
inline constexpr FixedErrors kPlainErrors{E_OUTOFMEMORY, E_UNEXPECTED};

}  // namespace kocom::atl

#define KOCOM_CATCH_RETURN(errors)     \
  catch (const std::bad_alloc&) {      \
    return (errors).MemoryError();     \
  }                                    \
  catch (...) {                        \
    return (errors).UnexpectedError(); \
  }

namespace kocom::atl {

template <class Errors, class Body>
HRESULT CatchReturn(const Errors& errors, Body&& body) noexcept {
  try {
    return body();
  }
  KOCOM_CATCH_RETURN(errors)
}

}  // namespace kocom::atl
