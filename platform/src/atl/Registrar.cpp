#include "kocom/atl/Registrar.h"

#include <map>
#include <string_view>
#include <vector>

#include "kocom/winbase.h"
#include "kocom/winreg.h"
#include "../RegistryStore.h"

namespace kocom::atl {

namespace {

// Failure of every malformed script; the registrar's LastError() says what and where.
constexpr HRESULT kScriptError = DISP_E_EXCEPTION;

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string Folded(std::u16string_view s) {
  std::u16string r(s);
  for (char16_t& c : r) c = Lower(c);
  return r;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::u16string Ascii(const char* s) {
  std::u16string r;
  while (*s) r.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s++)));
  return r;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }

struct Value {
  std::u16string name;  // empty: the key's default value
  bool isDword = false;
  std::u16string text;
  DWORD number = 0;
};

struct Key {
  std::u16string name;
  bool noRemove = false;
  bool forceRemove = false;
  bool remove = false;  // Delete
  bool hasDefault = false;
  Value def;
  std::vector<Value> values;
  std::vector<Key> children;
  bool keepsSomething = false;  // this key or a descendant is NoRemove
};

struct ParseError {
  std::u16string message;
};

class Parser {
 public:
  Parser(std::u16string_view text, const std::map<std::u16string, std::u16string>& vars) : s_(text), vars_(vars) {}

  std::vector<Key> Script() {
    std::vector<Key> roots;
    for (;;) {
      Token t = Next();
      if (t.kind == Tok::End) break;
      if (t.kind != Tok::Word || t.quoted || !(SameNoCase(t.text, u"HKCR") || SameNoCase(t.text, u"HKEY_CLASSES_ROOT")))
        Fail(t, "unknown root key '" , t.text, "'");
      Expect(Tok::Open, "'{' after the root key");
      Key root;
      root.noRemove = true;
      root.children = Keys(false);
      roots.push_back(std::move(root));
    }
    return roots;
  }

 private:
  enum class Tok { End, Open, Close, Equals, Word };
  struct Token {
    Tok kind = Tok::End;
    std::u16string text;
    bool quoted = false;
    int line = 1;
  };

  [[noreturn]] void Fail(const Token& t, const char* a, std::u16string_view b = {}, const char* c = "") {
    std::u16string m = u"line " + Ascii(std::to_string(t.line).c_str()) + u": " + Ascii(a);
    m += b;
    m += Ascii(c);
    throw ParseError{std::move(m)};
  }

  std::u16string Replace(std::u16string_view raw, const Token& at) {
    std::u16string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != u'%') {
        out.push_back(raw[i]);
        continue;
      }
      size_t end = raw.find(u'%', i + 1);
      if (end == std::u16string_view::npos) Fail(at, "unterminated replacement in '", raw, "'");
      if (end == i + 1) {
        out.push_back(u'%');
      } else {
        std::u16string_view name = raw.substr(i + 1, end - i - 1);
        auto it = vars_.find(Folded(name));
        if (it == vars_.end()) Fail(at, "unknown variable %", name, "%");
        out += it->second;
      }
      i = end;
    }
    return out;
  }

  Token Next() {
    if (peeked_) {
      peeked_ = false;
      return peek_;
    }
    while (pos_ < s_.size() && IsSpace(s_[pos_])) {
      if (s_[pos_] == u'\n') ++line_;
      ++pos_;
    }
    Token t;
    t.line = line_;
    if (pos_ >= s_.size()) return t;
    char16_t c = s_[pos_];
    if (c == u'}') {
      ++pos_;
      t.kind = Tok::Close;
      return t;
    }
    if (c == u'=') {
      ++pos_;
      t.kind = Tok::Equals;
      return t;
    }
    if (c == u'\'') {
      std::u16string raw;
      ++pos_;
      for (;;) {
        if (pos_ >= s_.size()) Fail(t, "unterminated quoted text");
        char16_t q = s_[pos_++];
        if (q == u'\n') ++line_;
        if (q == u'\'') {
          if (pos_ < s_.size() && s_[pos_] == u'\'') {
            raw.push_back(u'\'');
            ++pos_;
            continue;
          }
          break;
        }
        raw.push_back(q);
      }
      t.kind = Tok::Word;
      t.quoted = true;
      t.text = Replace(raw, t);
      return t;
    }
    // A bare word; one that starts with '{' (a GUID) runs to whitespace and keeps its '}'.
    size_t start = pos_;
    bool brace = c == u'{';
    while (pos_ < s_.size()) {
      char16_t d = s_[pos_];
      if (IsSpace(d) || d == u'=' || d == u'\'') break;
      if (!brace && (d == u'{' || d == u'}')) break;
      ++pos_;
    }
    if (brace && pos_ - start == 1) {
      t.kind = Tok::Open;
      return t;
    }
    t.kind = Tok::Word;
    t.text = Replace(s_.substr(start, pos_ - start), t);
    return t;
  }

  Token Peek() {
    if (!peeked_) {
      peek_ = Next();
      peeked_ = true;
    }
    return peek_;
  }

  void Expect(Tok kind, const char* what) {
    Token t = Next();
    if (t.kind != kind) Fail(t, "expected ", Ascii(what));
  }

  Value ValueAfterEquals(std::u16string name) {
    Token type = Next();
    if (type.kind != Tok::Word || type.quoted) Fail(type, "expected a value type (s or d)");
    Token data = Next();
    if (data.kind != Tok::Word) Fail(data, "expected the value's text");
    Value v;
    v.name = std::move(name);
    if (SameNoCase(type.text, u"s")) {
      v.text = data.text;
    } else if (SameNoCase(type.text, u"d")) {
      v.isDword = true;
      v.number = Number(data);
    } else {
      Fail(type, "unknown value type '", type.text, "'");
    }
    return v;
  }

  DWORD Number(const Token& t) {
    std::u16string_view s = t.text;
    unsigned base = 10;
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
      base = 16;
      s.remove_prefix(2);
    }
    if (s.empty()) Fail(t, "bad number '", t.text, "'");
    uint64_t v = 0;
    for (char16_t c : s) {
      unsigned d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (base == 16 && c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (base == 16 && c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        Fail(t, "bad number '", t.text, "'");
      v = v * base + d;
      if (v > 0xFFFFFFFFull) Fail(t, "number out of range '", t.text, "'");
    }
    return static_cast<DWORD>(v);
  }

  // Entries up to the closing brace; `values` allows `val` lines (inside a key).
  std::vector<Key> Keys(bool values, std::vector<Value>* vals = nullptr) {
    std::vector<Key> keys;
    for (;;) {
      Token t = Next();
      if (t.kind == Tok::Close) return keys;
      if (t.kind == Tok::End) Fail(t, "missing '}'");
      if (t.kind != Tok::Word) Fail(t, "unexpected token");
      if (!values && !t.quoted && SameNoCase(t.text, u"val")) Fail(t, "named value outside a key");
      if (values && !t.quoted && SameNoCase(t.text, u"val")) {
        Token name = Next();
        if (name.kind != Tok::Word) Fail(name, "expected a value name after val");
        Expect(Tok::Equals, "'=' after the value name");
        vals->push_back(ValueAfterEquals(name.text));
        continue;
      }
      Key k;
      while (!t.quoted && t.kind == Tok::Word) {
        if (SameNoCase(t.text, u"NoRemove"))
          k.noRemove = true;
        else if (SameNoCase(t.text, u"ForceRemove"))
          k.forceRemove = true;
        else if (SameNoCase(t.text, u"Delete"))
          k.remove = true;
        else
          break;
        t = Next();
      }
      if (t.kind != Tok::Word) Fail(t, "expected a key name");
      if (t.text.empty()) Fail(t, "empty key name");
      k.name = t.text;
      if (Peek().kind == Tok::Equals) {
        Next();
        k.hasDefault = true;
        k.def = ValueAfterEquals(u"");
      }
      if (Peek().kind == Tok::Open) {
        Next();
        k.children = Keys(true, &k.values);
      }
      k.keepsSomething = k.noRemove;
      for (const Key& c : k.children) k.keepsSomething = k.keepsSomething || c.keepsSomething;
      keys.push_back(std::move(k));
    }
  }

  std::u16string_view s_;
  const std::map<std::u16string, std::u16string>& vars_;
  size_t pos_ = 0;
  int line_ = 1;
  bool peeked_ = false;
  Token peek_;
};

HRESULT FromStatus(LSTATUS s) { return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(s)); }

bool Missing(LSTATUS s) { return s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND; }

LSTATUS SetValue(HKEY key, const Value& v) {
  const WCHAR* name = v.name.empty() ? nullptr : v.name.c_str();
  if (v.isDword)
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof(DWORD));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                        static_cast<DWORD>((v.text.size() + 1) * sizeof(char16_t)));
}

// Writes one key and everything under it; stops at the first failure.
HRESULT RegisterKey(HKEY parent, const Key& k, std::u16string& err) {
  if (k.remove || k.forceRemove) {
    LSTATUS s = RegDeleteTreeW(parent, k.name.c_str());
    if (s != ERROR_SUCCESS && !Missing(s)) {
      err = u"cannot delete key " + k.name;
      return FromStatus(s);
    }
    if (k.remove) return S_OK;
  }
  HKEY key = nullptr;
  LSTATUS s = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr);
  if (s != ERROR_SUCCESS) {
    err = u"cannot create key " + k.name;
    return FromStatus(s);
  }
  HRESULT hr = S_OK;
  if (k.hasDefault && (s = SetValue(key, k.def)) != ERROR_SUCCESS) {
    err = u"cannot set the default value of " + k.name;
    hr = FromStatus(s);
  }
  for (size_t i = 0; SUCCEEDED(hr) && i < k.values.size(); ++i)
    if ((s = SetValue(key, k.values[i])) != ERROR_SUCCESS) {
      err = u"cannot set value " + k.values[i].name + u" of " + k.name;
      hr = FromStatus(s);
    }
  for (size_t i = 0; SUCCEEDED(hr) && i < k.children.size(); ++i) hr = RegisterKey(key, k.children[i], err);
  RegCloseKey(key);
  return hr;
}

// Removes one key's entries, children before the key; goes on after failures, returns the first.
HRESULT UnregisterKey(HKEY parent, const Key& k, std::u16string& err) {
  if (k.remove) return S_OK;
  HKEY key = nullptr;
  LSTATUS s = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (Missing(s)) return S_OK;
  if (s != ERROR_SUCCESS) {
    err = u"cannot open key " + k.name;
    return FromStatus(s);
  }
  HRESULT first = S_OK;
  auto note = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  };
  for (size_t i = k.children.size(); i-- > 0;) note(UnregisterKey(key, k.children[i], err));
  if (k.noRemove) {
    for (const Value& v : k.values) {
      s = RegDeleteValueW(key, v.name.c_str());
      if (s != ERROR_SUCCESS && !Missing(s)) {
        err = u"cannot delete value " + v.name + u" of " + k.name;
        note(FromStatus(s));
      }
    }
    RegCloseKey(key);
    return first;
  }
  RegCloseKey(key);
  if (k.keepsSomething) {
    // Kept descendants stay; the key goes only if nothing is left under it.
    RegDeleteKeyW(parent, k.name.c_str());
    return first;
  }
  s = RegDeleteTreeW(parent, k.name.c_str());
  if (s != ERROR_SUCCESS && !Missing(s)) {
    err = u"cannot delete key " + k.name;
    note(FromStatus(s));
  }
  return first;
}

bool DecodeUtf8(const unsigned char* p, size_t n, std::u16string& out) {
  size_t i = 0;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
  while (i < n) {
    unsigned c = p[i];
    if (c == 0) break;
    uint32_t cp;
    int more;
    if (c < 0x80) {
      cp = c;
      more = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      more = 3;
    } else {
      return false;
    }
    if (more && i + more >= n) return false;
    for (int k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    i += 1 + more;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return true;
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

HRESULT Registrar::StringRegister(LPCOLESTR script) { return Run(script, true); }
HRESULT Registrar::StringUnregister(LPCOLESTR script) { return Run(script, false); }
HRESULT Registrar::ResourceRegister(HMODULE module, UINT id) { return RunResource(module, MAKEINTRESOURCEW(id), true); }
HRESULT Registrar::ResourceUnregister(HMODULE module, UINT id) {
  return RunResource(module, MAKEINTRESOURCEW(id), false);
}
HRESULT Registrar::ResourceRegisterSz(HMODULE module, LPCOLESTR name) { return RunResource(module, name, true); }
HRESULT Registrar::ResourceUnregisterSz(HMODULE module, LPCOLESTR name) { return RunResource(module, name, false); }

HRESULT Registrar::Run(LPCOLESTR script, bool reg) {
  impl_->lastError.clear();
  if (!script) return E_POINTER;
  try {
    std::vector<Key> roots;
    try {
      roots = Parser(script, impl_->vars).Script();
    } catch (ParseError& e) {
      impl_->lastError = std::move(e.message);
      return kScriptError;
    }
    HRESULT first = S_OK;
    kocom::detail::RegistryBatch batch;
    for (const Key& root : roots) {
      for (size_t i = 0; i < root.children.size(); ++i) {
        HRESULT hr = reg ? RegisterKey(HKEY_CLASSES_ROOT, root.children[i], impl_->lastError)
                         : UnregisterKey(HKEY_CLASSES_ROOT, root.children[root.children.size() - 1 - i],
                                         impl_->lastError);
        if (FAILED(hr)) {
          if (reg) {
            batch.commit();
            return hr;
          }
          if (SUCCEEDED(first)) first = hr;
        }
      }
    }
    const LSTATUS saved = batch.commit();
    if (saved != ERROR_SUCCESS && SUCCEEDED(first)) first = HRESULT_FROM_WIN32(saved);
    return first;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT Registrar::RunResource(HMODULE module, LPCOLESTR name, bool reg) {
  impl_->lastError.clear();
  auto lastError = [](DWORD fallback) {
    DWORD e = GetLastError();
    return HRESULT_FROM_WIN32(e ? e : fallback);
  };
  HRSRC res = FindResourceW(module, name, u"REGISTRY");
  if (!res) return lastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  HGLOBAL data = LoadResource(module, res);
  if (!data) return lastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  const void* bytes = LockResource(data);
  DWORD size = SizeofResource(module, res);
  if (!bytes) return lastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  try {
    std::u16string text;
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
      for (DWORD i = 2; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
      }
    } else if (!DecodeUtf8(p, size, text)) {
      impl_->lastError = u"registration script is not valid UTF-8";
      return kScriptError;
    }
    return Run(text.c_str(), reg);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace kocom::atl
