#include "kocom/atl/Registrar.h"

#include <map>

namespace kocom::atl {

namespace {
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }
std::u16string Folded(std::u16string_view s) {
  std::u16string r(s);
  for (char16_t& c : r) c = Lower(c);
  return r;
}
}  // namespace

struct Registrar::Impl {
  std::map<std::u16string, std::u16string> vars;  // folded name -> value
  std::u16string lastError;
};

Registrar::Registrar() : impl_(std::make_unique<Impl>()) {}
Registrar::~Registrar() = default;

HRESULT Registrar::AddReplacement(LPCOLESTR name, LPCOLESTR value) {
  if (!name || !*name) return E_INVALIDARG;
  if (!value) return E_POINTER;
  try {
    impl_->vars[Folded(name)] = value;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void Registrar::ClearReplacements() { impl_->vars.clear(); }

const std::u16string& Registrar::LastError() const noexcept { return impl_->lastError; }

}  // namespace kocom::atl
