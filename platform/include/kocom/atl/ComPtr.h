// Owning interface pointer. put() releases the old pointer before handing out the slot, so an
// out-parameter call never leaks what the pointer held.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "kocom/unknwn.h"

namespace kocom {

// What ComPtr::query throws when the object has no such interface.
class NoInterfaceError : public std::runtime_error {
 public:
  explicit NoInterfaceError(HRESULT hr) : std::runtime_error(Message(hr)), hr_(hr) {}
  HRESULT hr() const noexcept { return hr_; }

 private:
  static std::string Message(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
    return std::string("the object does not have the interface asked for (0x") + code + ")";
  }
  HRESULT hr_;
};

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Adds a reference: the caller keeps its own.
  explicit ComPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ComPtr() { reset(); }

  ComPtr& operator=(const ComPtr& o) noexcept {
    if (this != &o) ComPtr(o).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) ComPtr(std::move(o)).swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Takes ownership of a reference the caller already holds.
  static ComPtr attach(T* p) noexcept {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Gives up ownership without releasing.
  T* detach() noexcept { return std::exchange(p_, nullptr); }

  void reset() noexcept {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // For out parameters: releases the current pointer first.
  T** put() noexcept {
    reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  // QueryInterface into another smart pointer; empty when the object has no such interface (or
  // the pointer is empty), so the caller checks.
  template <class U>
  [[nodiscard]] ComPtr<U> try_query() const noexcept {
    ComPtr<U> r;
    if (p_) p_->QueryInterface(uuidof<U>(), r.put_void());
    return r;
  }
  // For an interface the object must have: never empty, throws NoInterfaceError instead (inside
  // KOCOM_CATCH_RETURN the class's UnexpectedError).
  template <class U>
  [[nodiscard]] ComPtr<U> query() const {
    ComPtr<U> r;
    const HRESULT hr = p_ ? p_->QueryInterface(uuidof<U>(), r.put_void()) : E_POINTER;
    if (FAILED(hr) || !r) throw NoInterfaceError(FAILED(hr) ? hr : E_NOINTERFACE);
    return r;
  }
  template <class U>
  HRESULT query_to(U** out) const noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return p_ ? p_->QueryInterface(uuidof<U>(), reinterpret_cast<void**>(out)) : E_POINTER;
  }
  // Hands an added reference to an out parameter.
  HRESULT copy_to(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

 private:
  T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
  return a.get() == b.get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) {
  return a.get() == nullptr;
}

}  // namespace kocom
