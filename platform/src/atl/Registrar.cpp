/*
 * Parses a registration script into a tree of Key records, then applies the tree under
 * HKEY_CLASSES_ROOT, creating its entries or removing them. Resource scripts are decoded to text
 * first and then take the same path through Run. Parser expands %name% variables while it reads
 * words, so replacements must be added before the run. The whole script is parsed before the
 * registry is touched, so a malformed one changes nothing. Parse errors travel as exceptions and
 * registry errors as status codes; Run turns both into an HRESULT.
 */
#include "kocom/atl/Registrar.h"

#include <map>
#include <string_view>
#include <vector>

#include "kocom/winbase.h"
#include "kocom/winreg.h"
#ifdef _WIN32
namespace kocom::detail {
// The platform's registry nests keys 512 levels deep at most.
constexpr size_t kMaxKeyDepth = 512;
// It saves every change by itself: nothing to batch.
struct RegistryBatch {
  LSTATUS commit() { return ERROR_SUCCESS; }
};
}  // namespace kocom::detail
#else
#include "../RegistryStore.h"
#endif

namespace kocom::atl {

namespace {

// Failure of every malformed script; the registrar's LastError() says what and where.
constexpr HRESULT kScriptError = DISP_E_EXCEPTION;

// Folds A to Z only, whatever the locale; other letters must match exactly.
OLECHAR Lower(OLECHAR c) {
  return (c >= OLESTR('A') && c <= OLESTR('Z')) ? static_cast<OLECHAR>(c - OLESTR('A') + OLESTR('a')) : c;
}

// Variable names are folded both when stored and when looked up, so %Module% finds MODULE.
kocom::OleString Folded(kocom::OleStringView s) {
  kocom::OleString r(s);
  for (OLECHAR& c : r) c = Lower(c);
  return r;
}

bool SameNoCase(kocom::OleStringView a, kocom::OleStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Goes through unsigned char so that a byte above 0x7F is not sign-extended.
kocom::OleString Ascii(const char* s) {
  kocom::OleString r;
  while (*s) r.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(*s++)));
  return r;
}

bool IsSpace(OLECHAR c) {
  return c == OLESTR(' ') || c == OLESTR('\t') || c == OLESTR('\r') || c == OLESTR('\n') || c == OLESTR('\f') ||
         c == OLESTR('\v');
}

// One value to write: `number` counts when isDword is set, `text` otherwise.
struct Value {
  kocom::OleString name;  // empty: the key's default value
  bool isDword = false;
  kocom::OleString text;
  DWORD number = 0;
};

// One key of the script with everything under it. Parser::Keys fills it in; RegisterKey and
// UnregisterKey walk it.
struct Key {
  kocom::OleString name;
  bool noRemove = false;
  bool forceRemove = false;
  bool remove = false;  // Delete
  bool hasDefault = false;
  Value def;
  std::vector<Value> values;
  std::vector<Key> children;
  bool keepsSomething = false;  // this key or a descendant is NoRemove
};

// Thrown by Parser::Fail and caught in Run, which moves the message to lastError.
struct ParseError {
  kocom::OleString message;
};

// Recursive-descent parser with one token of look-ahead. It keeps a view of the script and a
// reference to the variables, so both must outlive it, and it reads its text once.
class Parser {
 public:
  Parser(kocom::OleStringView text, const std::map<kocom::OleString, kocom::OleString>& vars) : s_(text), vars_(vars) {}

  // Reads `HKCR { ... }` blocks until the text ends. Several blocks are allowed, and an empty
  // script gives no roots, which Run treats as success.
  std::vector<Key> Script() {
    std::vector<Key> roots;
    for (;;) {
      Token t = Next();
      if (t.kind == Tok::End) break;
      if (t.kind != Tok::Word || t.quoted ||
          !(SameNoCase(t.text, OLESTR("HKCR")) || SameNoCase(t.text, OLESTR("HKEY_CLASSES_ROOT"))))
        Fail(t, "unknown root key '", t.text, "'");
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
    kocom::OleString text;
    bool quoted = false;
    int line = 1;
  };

  // Throws, so callers need no handling after it. The line in the message is where the token
  // starts.
  [[noreturn]] void Fail(const Token& t, const char* a, kocom::OleStringView b = {}, const char* c = "") {
    kocom::OleString m = OLESTR("line ") + Ascii(std::to_string(t.line).c_str()) + OLESTR(": ") + Ascii(a);
    m += b;
    m += Ascii(c);
    throw ParseError{std::move(m)};
  }

  // Expands the variables in one word. Inserted values are not scanned again, so a percent sign
  // inside a value stays as it is.
  kocom::OleString Replace(kocom::OleStringView raw, const Token& at) {
    kocom::OleString out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != OLESTR('%')) {
        out.push_back(raw[i]);
        continue;
      }
      size_t end = raw.find(OLESTR('%'), i + 1);
      if (end == kocom::OleStringView::npos) Fail(at, "unterminated replacement in '", raw, "'");
      // Two percent signs in a row stand for one: `50%%` becomes `50%`.
      if (end == i + 1) {
        out.push_back(OLESTR('%'));
      } else {
        kocom::OleStringView name = raw.substr(i + 1, end - i - 1);
        auto it = vars_.find(Folded(name));
        if (it == vars_.end()) Fail(at, "unknown variable %", name, "%");
        out += it->second;
      }
      // Leaves i on the closing percent sign; the loop's increment steps past it.
      i = end;
    }
    return out;
  }

  // Returns the token held by Peek, if there is one, or reads a new one. At the end of the text it
  // keeps returning End.
  Token Next() {
    if (peeked_) {
      peeked_ = false;
      return peek_;
    }
    while (pos_ < s_.size() && IsSpace(s_[pos_])) {
      if (s_[pos_] == OLESTR('\n')) ++line_;
      ++pos_;
    }
    Token t;
    // Taken after the whitespace, so an error in quoted text that spans lines names the line where
    // the quote opens.
    t.line = line_;
    if (pos_ >= s_.size()) return t;
    OLECHAR c = s_[pos_];
    if (c == OLESTR('}')) {
      ++pos_;
      t.kind = Tok::Close;
      return t;
    }
    if (c == OLESTR('=')) {
      ++pos_;
      t.kind = Tok::Equals;
      return t;
    }
    if (c == OLESTR('\'')) {
      kocom::OleString raw;
      ++pos_;
      for (;;) {
        if (pos_ >= s_.size()) Fail(t, "unterminated quoted text");
        OLECHAR q = s_[pos_++];
        if (q == OLESTR('\n')) ++line_;
        if (q == OLESTR('\'')) {
          // A doubled quote stands for one quote and does not end the text: `'it''s'` reads as
          // it's.
          if (pos_ < s_.size() && s_[pos_] == OLESTR('\'')) {
            raw.push_back(OLESTR('\''));
            ++pos_;
            continue;
          }
          break;
        }
        raw.push_back(q);
      }
      t.kind = Tok::Word;
      t.quoted = true;
      // Expanded only after the closing quote is found, so a quote inside a variable's value
      // cannot end the text early.
      t.text = Replace(raw, t);
      return t;
    }
    // A bare word; one that starts with '{' (a GUID) runs to whitespace and keeps its '}'.
    size_t start = pos_;
    bool brace = c == OLESTR('{');
    while (pos_ < s_.size()) {
      OLECHAR d = s_[pos_];
      if (IsSpace(d) || d == OLESTR('=') || d == OLESTR('\'')) break;
      // In an ordinary word either brace ends it, so `Name{` gives a word and then an opening
      // brace.
      if (!brace && (d == OLESTR('{') || d == OLESTR('}'))) break;
      ++pos_;
    }
    // A lone '{' opens a block. One directly followed by other text starts a word, so an opening
    // brace needs whitespace after it: `{val` would be read as a single word.
    if (brace && pos_ - start == 1) {
      t.kind = Tok::Open;
      return t;
    }
    t.kind = Tok::Word;
    t.text = Replace(s_.substr(start, pos_ - start), t);
    return t;
  }

  // Reading ahead already moves pos_ and line_, so the token is stored for Next to return instead
  // of being read twice.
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

  // Reads the type and data, as in `s 'Text'` or `d '0x1F'`; the caller has already consumed the
  // '='. The type must be unquoted, the data may be either.
  Value ValueAfterEquals(kocom::OleString name) {
    Token type = Next();
    if (type.kind != Tok::Word || type.quoted) Fail(type, "expected a value type (s or d)");
    Token data = Next();
    if (data.kind != Tok::Word) Fail(data, "expected the value's text");
    Value v;
    v.name = std::move(name);
    if (SameNoCase(type.text, OLESTR("s"))) {
      v.text = data.text;
    } else if (SameNoCase(type.text, OLESTR("d"))) {
      v.isDword = true;
      v.number = Number(data);
    } else {
      Fail(type, "unknown value type '", type.text, "'");
    }
    return v;
  }

  // Accepts decimal, or hexadecimal after 0x, with no sign or spaces: 0x1F gives 1 * 16 + 15 = 31.
  DWORD Number(const Token& t) {
    kocom::OleStringView s = t.text;
    unsigned base = 10;
    // Needs at least one character after the prefix. A bare `0x` is therefore read as decimal and
    // fails on the x.
    if (s.size() > 2 && s[0] == OLESTR('0') && (s[1] == OLESTR('x') || s[1] == OLESTR('X'))) {
      base = 16;
      s.remove_prefix(2);
    }
    if (s.empty()) Fail(t, "bad number '", t.text, "'");
    uint64_t v = 0;
    for (OLECHAR c : s) {
      unsigned d;
      if (c >= OLESTR('0') && c <= OLESTR('9'))
        d = c - OLESTR('0');
      else if (base == 16 && c >= OLESTR('a') && c <= OLESTR('f'))
        d = c - OLESTR('a') + 10;
      else if (base == 16 && c >= OLESTR('A') && c <= OLESTR('F'))
        d = c - OLESTR('A') + 10;
      else
        Fail(t, "bad number '", t.text, "'");
      v = v * base + d;
      // Checked after each digit, so v is at most 0xFFFFFFFF before the next step and the 64-bit
      // product cannot overflow.
      if (v > 0xFFFFFFFFull) Fail(t, "number out of range '", t.text, "'");
    }
    return static_cast<DWORD>(v);
  }

  // Entries up to the closing brace; `values` allows `val` lines (inside a key).
  std::vector<Key> Keys(bool values, std::vector<Value>* vals = nullptr) {
    // The caller has consumed the opening brace; the closing one is consumed here. `vals` must be
    // given when `values` is true.
    std::vector<Key> keys;
    for (;;) {
      Token t = Next();
      if (t.kind == Tok::Close) return keys;
      if (t.kind == Tok::End) Fail(t, "missing '}'");
      if (t.kind != Tok::Word) Fail(t, "unexpected token");
      if (!values && !t.quoted && SameNoCase(t.text, OLESTR("val"))) Fail(t, "named value outside a key");
      // Only an unquoted val starts a named value; a key of that name has to be written in quotes.
      if (values && !t.quoted && SameNoCase(t.text, OLESTR("val"))) {
        Token name = Next();
        if (name.kind != Tok::Word) Fail(name, "expected a value name after val");
        Expect(Tok::Equals, "'=' after the value name");
        vals->push_back(ValueAfterEquals(name.text));
        continue;
      }
      Key k;
      // Modifiers may come in any order and number before the name. Quoted text ends the run, so a
      // key really named Delete is written `'Delete'`.
      while (!t.quoted && t.kind == Tok::Word) {
        if (SameNoCase(t.text, OLESTR("NoRemove")))
          k.noRemove = true;
        else if (SameNoCase(t.text, OLESTR("ForceRemove")))
          k.forceRemove = true;
        else if (SameNoCase(t.text, OLESTR("Delete")))
          k.remove = true;
        else
          break;
        t = Next();
      }
      if (t.kind != Tok::Word) Fail(t, "expected a key name");
      if (t.text.empty()) Fail(t, "empty key name");
      k.name = t.text;
      // Only peeked at, since both the default value and the block are optional and the token may
      // already belong to the next entry.
      if (Peek().kind == Tok::Equals) {
        Next();
        k.hasDefault = true;
        // The empty name marks the key's default value, which SetValue passes on as null.
        k.def = ValueAfterEquals(OLESTR(""));
      }
      if (Peek().kind == Tok::Open) {
        Token open = Next();
        // Registry keys go no deeper, and the parse and its walks recurse once per level.
        if (++depth_ > kocom::detail::kMaxKeyDepth) Fail(open, "keys nested deeper than the registry allows");
        k.children = Keys(true, &k.values);
        // Counts open levels only, so sibling keys do not add up towards the limit.
        --depth_;
      }
      k.keepsSomething = k.noRemove;
      // The children are complete by now, so the flag climbs from the bottom: in `A { B { NoRemove
      // C } }` all three keys carry it.
      for (const Key& c : k.children) k.keepsSomething = k.keepsSomething || c.keepsSomething;
      keys.push_back(std::move(k));
    }
  }

  kocom::OleStringView s_;
  const std::map<kocom::OleString, kocom::OleString>& vars_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  int line_ = 1;
  bool peeked_ = false;
  Token peek_;
};

HRESULT FromStatus(LSTATUS s) { return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(s)); }

// A key or value that is already gone counts as deleted, which lets scripts be run again.
bool Missing(LSTATUS s) { return s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND; }

LSTATUS SetValue(HKEY key, const Value& v) {
  const WCHAR* name = v.name.empty() ? nullptr : v.name.c_str();
  if (v.isDword)
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof(DWORD));
  // The byte count includes the terminating null: three characters are stored as four.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                        static_cast<DWORD>((v.text.size() + 1) * sizeof(OLECHAR)));
}

// Writes one key and everything under it; stops at the first failure.
HRESULT RegisterKey(HKEY parent, const Key& k, kocom::OleString& err) {
  // ForceRemove clears the old key and then recreates it below; Delete stops after the removal.
  if (k.remove || k.forceRemove) {
    LSTATUS s = RegDeleteTreeW(parent, k.name.c_str());
    if (s != ERROR_SUCCESS && !Missing(s)) {
      err = OLESTR("cannot delete key ") + k.name;
      return FromStatus(s);
    }
    if (k.remove) return S_OK;
  }
  HKEY key = nullptr;
  LSTATUS s = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr);
  if (s != ERROR_SUCCESS) {
    err = OLESTR("cannot create key ") + k.name;
    return FromStatus(s);
  }
  // Later steps are skipped once this holds a failure, but control still reaches RegCloseKey, so
  // the handle does not leak.
  HRESULT hr = S_OK;
  if (k.hasDefault && (s = SetValue(key, k.def)) != ERROR_SUCCESS) {
    err = OLESTR("cannot set the default value of ") + k.name;
    hr = FromStatus(s);
  }
  for (size_t i = 0; SUCCEEDED(hr) && i < k.values.size(); ++i)
    if ((s = SetValue(key, k.values[i])) != ERROR_SUCCESS) {
      err = OLESTR("cannot set value ") + k.values[i].name + OLESTR(" of ") + k.name;
      hr = FromStatus(s);
    }
  for (size_t i = 0; SUCCEEDED(hr) && i < k.children.size(); ++i) hr = RegisterKey(key, k.children[i], err);
  RegCloseKey(key);
  return hr;
}

// Removes one key's entries, children before the key; goes on after failures, returns the first.
HRESULT UnregisterKey(HKEY parent, const Key& k, kocom::OleString& err) {
  // A Delete entry created nothing at registration, so there is nothing to undo.
  if (k.remove) return S_OK;
  HKEY key = nullptr;
  LSTATUS s = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, &key);
  // Without the key, nothing listed under it can exist either.
  if (Missing(s)) return S_OK;
  if (s != ERROR_SUCCESS) {
    err = OLESTR("cannot open key ") + k.name;
    return FromStatus(s);
  }
  HRESULT first = S_OK;
  auto note = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  };
  // Runs in the reverse of the registration order. The test comes before the decrement, so the
  // unsigned index stops at 0 without wrapping.
  for (size_t i = k.children.size(); i-- > 0;) note(UnregisterKey(key, k.children[i], err));
  // The key itself stays, so the named values the script wrote are removed one by one.
  if (k.noRemove) {
    for (const Value& v : k.values) {
      s = RegDeleteValueW(key, v.name.c_str());
      if (s != ERROR_SUCCESS && !Missing(s)) {
        err = OLESTR("cannot delete value ") + v.name + OLESTR(" of ") + k.name;
        note(FromStatus(s));
      }
    }
    RegCloseKey(key);
    return first;
  }
  RegCloseKey(key);
  // RegDeleteKeyW refuses a key that still has subkeys. That is the expected outcome when a
  // NoRemove descendant exists, so its status is ignored.
  if (k.keepsSomething) {
    // Kept descendants stay; the key goes only if nothing is left under it.
    RegDeleteKeyW(parent, k.name.c_str());
    return first;
  }
  // Removes the whole tree, including subkeys and values that the script does not list.
  s = RegDeleteTreeW(parent, k.name.c_str());
  if (s != ERROR_SUCCESS && !Missing(s)) {
    err = OLESTR("cannot delete key ") + k.name;
    note(FromStatus(s));
  }
  return first;
}

// Appends the text as UTF-16 and stops at a null byte. Returns false on a bad lead byte, a bad
// continuation byte or a sequence cut off by the end; `out` may then hold a partial result.
bool DecodeUtf8(const unsigned char* p, size_t n, kocom::OleString& out) {
  size_t i = 0;
  // Skips the byte order mark, which would otherwise become part of the first word.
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
    // The last byte of the sequence sits at i + more and must lie inside the buffer.
    if (more && i + more >= n) return false;
    for (int k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    i += 1 + more;
    if (cp >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, which gives 0xD83D and
      // 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<OLECHAR>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<OLECHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<OLECHAR>(cp));
    }
  }
  return true;
}

}  // namespace

struct Registrar::Impl {
  std::map<kocom::OleString, kocom::OleString> vars;  // folded name -> value
  kocom::OleString lastError;
};

Registrar::Registrar() : impl_(std::make_unique<Impl>()) {}
Registrar::~Registrar() = default;

HRESULT Registrar::AddReplacement(LPCOLESTR name, LPCOLESTR value) {
  if (!name || !*name) return E_INVALIDARG;
  if (!value) return E_POINTER;
  try {
    // A later value for the same name, in any case, replaces the earlier one. An empty value is
    // allowed, an empty name is not.
    impl_->vars[Folded(name)] = value;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Variables otherwise stay for every later run of this registrar.
void Registrar::ClearReplacements() { impl_->vars.clear(); }

const kocom::OleString& Registrar::LastError() const noexcept { return impl_->lastError; }

HRESULT Registrar::StringRegister(LPCOLESTR script) { return Run(script, true); }
HRESULT Registrar::StringUnregister(LPCOLESTR script) { return Run(script, false); }
// MAKEINTRESOURCEW packs the number into the name parameter, so numbered and named resources share
// RunResource.
HRESULT Registrar::ResourceRegister(HMODULE module, UINT id) { return RunResource(module, MAKEINTRESOURCEW(id), true); }
HRESULT Registrar::ResourceUnregister(HMODULE module, UINT id) {
  return RunResource(module, MAKEINTRESOURCEW(id), false);
}
HRESULT Registrar::ResourceRegisterSz(HMODULE module, LPCOLESTR name) { return RunResource(module, name, true); }
HRESULT Registrar::ResourceUnregisterSz(HMODULE module, LPCOLESTR name) { return RunResource(module, name, false); }

// Registration goes through the script in order and stops at the first failure. Removal takes each
// root's keys in reverse, goes on after failures and returns the first one.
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
        HRESULT hr =
            reg ? RegisterKey(HKEY_CLASSES_ROOT, root.children[i], impl_->lastError)
                : UnregisterKey(HKEY_CLASSES_ROOT, root.children[root.children.size() - 1 - i], impl_->lastError);
        if (FAILED(hr)) {
          if (reg) {
            // Keys written before the failure are committed, not rolled back, and the registration
            // error is returned whatever the commit says.
            batch.commit();
            return hr;
          }
          if (SUCCEEDED(first)) first = hr;
        }
      }
    }
    const LSTATUS saved = batch.commit();
    // A failed save is reported only when no earlier failure is waiting to be returned.
    if (saved != ERROR_SUCCESS && SUCCEEDED(first)) first = HRESULT_FROM_WIN32(saved);
    return first;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT Registrar::RunResource(HMODULE module, LPCOLESTR name, bool reg) {
  // Cleared here as well as in Run, because a failure to find or load the resource returns before
  // Run and would leave an old message behind.
  impl_->lastError.clear();
  auto lastError = [](DWORD fallback) {
    DWORD e = GetLastError();
    // An error code of 0 would convert to S_OK and look like success, so the fallback takes its
    // place.
    return HRESULT_FROM_WIN32(e ? e : fallback);
  };
  HRSRC res = FindResourceW(module, name, OLESTR("REGISTRY"));
  if (!res) return lastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  HGLOBAL data = LoadResource(module, res);
  if (!data) return lastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  const void* bytes = LockResource(data);
  DWORD size = SizeofResource(module, res);
  if (!bytes) return lastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  try {
    kocom::OleString text;
    const auto* p = static_cast<const unsigned char*>(bytes);
    // FF FE marks little-endian UTF-16; without it the bytes are read as UTF-8.
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
      // Joins the bytes in pairs, low byte first, and ignores an odd byte at the end. A null
      // character ends the text.
      for (DWORD i = 2; i + 1 < size; i += 2) {
        OLECHAR c = static_cast<OLECHAR>(p[i] | (p[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
      }
    } else if (!DecodeUtf8(p, size, text)) {
      impl_->lastError = OLESTR("registration script is not valid UTF-8");
      return kScriptError;
    }
    return Run(text.c_str(), reg);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace kocom::atl
