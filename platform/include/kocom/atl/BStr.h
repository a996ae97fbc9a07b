// Owning BSTR. Allocation goes through SysAllocString*, release through SysFreeString.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "kocom/oleauto.h"

namespace kocom {

class BStr {
 public:
  BStr() noexcept = default;
  BStr(const OLECHAR* s) : s_(s ? SysAllocString(s) : nullptr) {}
  explicit BStr(kocom::OleStringView s) : s_(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  BStr(const BStr& o) : s_(o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr) {}
  BStr(BStr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  ~BStr() { SysFreeString(s_); }
  BStr& operator=(BStr o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }

  static BStr attach(BSTR s) noexcept {
    BStr r;
    r.s_ = s;
    return r;
  }
  BSTR detach() noexcept { return std::exchange(s_, nullptr); }
  // For out parameters: frees the current string first.
  BSTR* put() noexcept {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }

  BSTR get() const noexcept { return s_; }
  UINT length() const noexcept { return SysStringLen(s_); }
  bool empty() const noexcept { return length() == 0; }
  kocom::OleStringView view() const noexcept {
    return s_ ? kocom::OleStringView(s_, length()) : kocom::OleStringView();
  }
  kocom::OleString str() const { return kocom::OleString(view()); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace kocom
