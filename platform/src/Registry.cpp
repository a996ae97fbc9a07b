// The Reg* calls over the persistent store. Key and value names are compared without regard
// to case and kept as first written. An open key remembers its path and its key's identity, so
// a key deleted (here or by another process) gives ERROR_KEY_DELETED, even if one of the same
// name was made again since.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "RegistryStore.h"
#include "Unicode.h"
#include "kocom/winbase.h"
#include "kocom/winreg.h"

// Implements the registry calls in two halves: a process-wide set of open handles and a tree of
// nodes reached through the store. A call typically copies what it needs out of the handle, checks
// the handle's rights, splits and validates names, then passes a lambda to the store's read or
// change. Inside the lambda the handle's path is walked again from the root, so no node pointer
// outlives one store call. Lambdas that modify the tree report it through their changed flag. The
// handle lock is released before the store is entered and taken again only after it returns, so
// the two are not nested.
#define ERROR_BAD_PATHNAME 161L
#define KOCOM_KEY_ALL (KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS)

// The record behind an HKEY other than the root. It holds no pointer into the tree, only what is
// needed to find the node again, and its fields are not altered after newHandle fills them.
struct KoRegKey {
  std::vector<std::u16string> path;  // folded names from the root
  // Must equal the id of the node found at path. A key deleted and made again gets a new id, so
  // old handles do not attach to it.
  uint64_t id = 0;
  // Rights as reduced by grantedAccess when the handle was made; later calls test these bits, not
  // the caller's original mask.
  REGSAM access = 0;
};

namespace kocom::detail {
namespace {

// A handle is valid only while its pointer is in live. The set is searched by pointer value, so a
// stale or invented handle is rejected without being dereferenced.
struct OpenKeys {
  std::mutex lock;
  std::unordered_set<KoRegKey*> live;
};
OpenKeys& openKeys() {
  // Allocated once and never deleted, so a registry call made from a static destructor at exit
  // still finds the set and its lock.
  static OpenKeys* k = new OpenKeys;
  return *k;
}

// What a call needs of a handle, copied out so the handle may be closed meanwhile.
struct KeyRef {
  std::vector<std::u16string> path;
  uint64_t id = 0;
  REGSAM access = 0;
};

// The root is a predefined handle value with no KoRegKey behind it, so this test must come before
// any use of the pointer.
bool isRoot(HKEY key) { return key == HKEY_CLASSES_ROOT; }

// Turns a handle into a KeyRef. The root becomes an empty path with id 0 and full rights, which
// means resolve accepts it only if the root node's id is 0 too.
LSTATUS refOf(HKEY key, KeyRef& ref) {
  if (isRoot(key)) {
    ref = KeyRef{{}, 0, KOCOM_KEY_ALL};
    return ERROR_SUCCESS;
  }
  OpenKeys& k = openKeys();
  // Held across both the lookup and the copy: RegCloseKey removes the handle under this lock
  // before deleting it, so the record cannot vanish halfway through.
  std::lock_guard<std::mutex> g(k.lock);
  if (!key || !k.live.count(key)) return ERROR_INVALID_HANDLE;
  ref = KeyRef{key->path, key->id, key->access};
  return ERROR_SUCCESS;
}

// Maps a requested mask onto the four rights used here and drops other bits. For example,
// KEY_SET_VALUE together with 0x80000000 gives set, query and enumerate, but not create.
REGSAM grantedAccess(REGSAM sam) {
  REGSAM a = sam & KOCOM_KEY_ALL;
  if (sam & 0x80000000u) a |= KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;  // GENERIC_READ
  if (sam & 0x40000000u) a |= KEY_SET_VALUE | KEY_CREATE_SUB_KEY;        // GENERIC_WRITE
  if (sam & (0x10000000u | 0x02000000u)) a |= KOCOM_KEY_ALL;             // GENERIC_ALL, MAXIMUM_ALLOWED
  return a;
}

// Makes the record and enters it in the live set; from then on the caller owns it until
// RegCloseKey.
HKEY newHandle(std::vector<std::u16string> path, uint64_t id, REGSAM access) {
  auto* h = new KoRegKey{std::move(path), id, access};
  OpenKeys& k = openKeys();
  std::lock_guard<std::mutex> g(k.lock);
  k.live.insert(h);
  return h;
}

// "A\B\C" -> folded components and the names as written. A trailing backslash is allowed.
LSTATUS splitPath(LPCWSTR subKey, std::vector<std::u16string>& names) {
  // Names come out as written, not folded; callers fold them when they look them up. A null or
  // empty subKey gives an empty list, meaning the handle's own key.
  names.clear();
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  std::u16string_view s(subKey);
  // Only one backslash is removed. "A\B\" gives A and B, while "A\\" written with two backslashes
  // still leaves an empty last part and fails below.
  if (s.back() == u'\\') s.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    size_t end = s.find(u'\\', start);
    std::u16string_view part =
        s.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    // Catches a leading backslash, a doubled one, and a path that is just a backslash, which is
    // empty after the trim above.
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > 255) return ERROR_INVALID_PARAMETER;
    std::string probe;
    // Only the success of the conversion matters; the UTF-8 text is thrown away. A name that
    // cannot be converted is refused before it reaches the tree.
    if (!toUtf8(part, probe)) return ERROR_INVALID_PARAMETER;
    names.emplace_back(part);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Follows already folded names from the root, then compares ids. Null means either that a step is
// missing or that another key now stands at the same path; callers report both as
// ERROR_KEY_DELETED. It is a template so that read can pass a const tree and change a mutable one.
template <class Node>
Node* resolve(Node& root, const std::vector<std::u16string>& folded, uint64_t id) {
  Node* n = &root;
  for (const auto& f : folded) {
    auto it = n->subkeys.find(f);
    if (it == n->subkeys.end()) return nullptr;
    n = it->second.get();
  }
  return n->id == id ? n : nullptr;
}

// Goes down from a node by names as written, folding each. The folded names are appended to
// foldedOut, so a caller that wants a full path must start it with the path of n. On a null
// return, foldedOut may already hold the steps that matched.
template <class Node>
Node* walk(Node* n, const std::vector<std::u16string>& names, std::vector<std::u16string>* foldedOut) {
  for (const auto& name : names) {
    auto f = foldCase(name);
    auto it = n->subkeys.find(f);
    if (it == n->subkeys.end()) return nullptr;
    n = it->second.get();
    if (foldedOut) foldedOut->push_back(f);
  }
  return n;
}

// A null name is treated as an empty one. The conversion serves only as a check, as in splitPath.
LSTATUS valueName(LPCWSTR name, std::u16string& out) {
  out = name ? std::u16string(name) : std::u16string();
  std::string probe;
  return toUtf8(out, probe) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// Copies a name into a caller's buffer of *cch characters; *cch becomes its length.
LSTATUS copyName(const std::u16string& name, LPWSTR buf, DWORD* cch) {
  // The buffer needs room for the terminator, which the returned length leaves out: a name of 3
  // characters needs *cch of at least 4 and sets it to 3. On ERROR_MORE_DATA neither the buffer
  // nor *cch is touched.
  if (*cch <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buf, name.data(), name.size() * sizeof(WCHAR));
  buf[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Without cbData only the type is reported; with cbData but no data buffer, the size is given with
// success. A 10-byte value and a 4-byte buffer give ERROR_MORE_DATA with *cbData set to 10 and no
// bytes copied, though the type is already filled in.
LSTATUS copyData(const RegValue& v, DWORD* type, BYTE* data, DWORD* cbData) {
  if (type) *type = v.type;
  if (!cbData) return ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(v.data.size());
  if (data) {
    if (*cbData < size) {
      *cbData = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, v.data.data(), size);
  }
  *cbData = size;
  return ERROR_SUCCESS;
}

RegistryStore& store() { return RegistryStore::instance(); }

// Turns exceptions into status codes, so that none leaves a call whose body runs inside it.
template <class F>
LSTATUS guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_GEN_FAILURE;
  }
}

}  // namespace
}  // namespace kocom::detail

namespace kocom::detail {

// Takes a path from the root rather than a handle, so no handle rights are involved. A missing
// key, a missing value and a value that is not a string all give ERROR_FILE_NOT_FOUND.
LSTATUS readDefaultString(const std::u16string& path, std::u16string& out, DWORD& type) {
  return guarded([&]() -> LSTATUS {
    std::vector<std::u16string> names;
    if (LSTATUS e = splitPath(path.c_str(), names)) return e;
    return store().read([&](const RegNode& root) -> LSTATUS {
      const RegNode* n = walk(&root, names, nullptr);
      if (!n) return ERROR_FILE_NOT_FOUND;
      auto it = n->values.find(u"");
      if (it == n->values.end() || (it->second.type != REG_SZ && it->second.type != REG_EXPAND_SZ))
        return ERROR_FILE_NOT_FOUND;
      const auto& data = it->second.data;
      // Rounds down to whole characters: 5 stored bytes give 2 characters, and the odd byte is
      // left out.
      out.assign(data.size() / sizeof(WCHAR), u'\0');
      std::memcpy(out.data(), data.data(), out.size() * sizeof(WCHAR));
      // Six bytes holding a, b and a terminator give 3 characters, cut to 2. With no terminator
      // find returns npos, and min keeps the full size.
      out.resize(std::min(out.size(), out.find(u'\0')));  // stored with or without its terminator
      type = it->second.type;
      return ERROR_SUCCESS;
    });
  });
}

}  // namespace kocom::detail

using namespace kocom::detail;

STDAPI_(LSTATUS)
RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                SECURITY_ATTRIBUTES* sa, PHKEY result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return guarded([&]() -> LSTATUS {
    KeyRef ref;
    if (LSTATUS e = refOf(key, ref)) return e;
    std::vector<std::u16string> names;
    if (LSTATUS e = splitPath(subKey, names)) return e;
    std::vector<std::u16string> folded;
    uint64_t id = 0;
    bool created = false;
    // Opens or creates each component in turn within a single change. The results leave through
    // the captured folded, id and created.
    LSTATUS err = store().change([&](RegNode& root, bool& changed) -> LSTATUS {
      RegNode* n = resolve(root, ref.path, ref.id);
      if (!n) return ERROR_KEY_DELETED;
      folded = ref.path;
      // The limit applies to the depth from the root: a handle 3 levels down plus "A\B" counts as
      // 5. It is tested before the loop, so an over-deep path creates no keys.
      if (ref.path.size() + names.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
      for (const auto& name : names) {
        auto f = foldCase(name);
        auto it = n->subkeys.find(f);
        if (it == n->subkeys.end()) {
          // Needed only when a component is missing, so existing keys open without this right. As
          // the right is the same for each component, a refusal comes at the first missing one,
          // before anything was created.
          if (!(ref.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
          auto node = std::make_unique<RegNode>();
          node->id = store().newId();
          node->name = name;
          // Stored under the folded name for lookup, while node->name keeps the spelling given
          // here for enumeration.
          it = n->subkeys.emplace(f, std::move(node)).first;
          created = changed = true;
        }
        n = it->second.get();
        folded.push_back(f);
      }
      id = n->id;
      return ERROR_SUCCESS;
    });
    if (err != ERROR_SUCCESS) return err;
    *result = newHandle(std::move(folded), id, grantedAccess(sam));
    // Reports a new key if at least one component was created, even when its parents existed.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

STDAPI_(LSTATUS) RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return guarded([&]() -> LSTATUS {
    KeyRef ref;
    if (LSTATUS e = refOf(key, ref)) return e;
    std::vector<std::u16string> names;
    if (LSTATUS e = splitPath(subKey, names)) return e;
    // Opening the root itself returns the predefined handle, with no record to free; RegCloseKey
    // accepts it and does nothing.
    if (names.empty() && isRoot(key)) {
      *result = HKEY_CLASSES_ROOT;
      return ERROR_SUCCESS;
    }
    // Starts from the handle's own path because walk only appends; the new handle needs the full
    // path from the root.
    std::vector<std::u16string> folded = ref.path;
    uint64_t id = 0;
    LSTATUS err = store().read([&](const RegNode& root) -> LSTATUS {
      const RegNode* n = resolve(root, ref.path, ref.id);
      if (!n) return ERROR_KEY_DELETED;
      n = walk(n, names, &folded);
      if (!n) return ERROR_FILE_NOT_FOUND;
      id = n->id;
      return ERROR_SUCCESS;
    });
    if (err != ERROR_SUCCESS) return err;
    *result = newHandle(std::move(folded), id, grantedAccess(sam));
    return ERROR_SUCCESS;
  });
}

STDAPI_(LSTATUS) RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  if (!data && cbData) return ERROR_NOACCESS;
  return guarded([&]() -> LSTATUS {
    KeyRef ref;
    if (LSTATUS e = refOf(key, ref)) return e;
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    RegValue v;
    if (LSTATUS e = valueName(name, v.name)) return e;
    v.type = type;
    // With a null data pointer cbData is 0 here, which stores an empty value.
    v.data.assign(data, data + cbData);
    return store().change([&](RegNode& root, bool& changed) -> LSTATUS {
      RegNode* n = resolve(root, ref.path, ref.id);
      if (!n) return ERROR_KEY_DELETED;
      auto f = foldCase(v.name);
      auto it = n->values.find(f);
      if (it != n->values.end()) {
        // Leaves changed false, so writing the same type and bytes again does not count as a
        // modification.
        if (it->second.type == v.type && it->second.data == v.data) return ERROR_SUCCESS;  // nothing to save
        // Must come before the move, which overwrites the old entry along with its name.
        v.name = it->second.name;  // the name keeps the case it was first written with
        it->second = std::move(v);
      } else {
        n->values.emplace(f, std::move(v));
      }
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}

// The size and type rules are those of copyData, so a caller can ask for the size first with a
// null data pointer.
STDAPI_(LSTATUS) RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  return guarded([&]() -> LSTATUS {
    KeyRef ref;
    if (LSTATUS e = refOf(key, ref)) return e;
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::u16string vname;
    if (LSTATUS e = valueName(name, vname)) return e;
    return store().read([&](const RegNode& root) -> LSTATUS {
      const RegNode* n = resolve(root, ref.path, ref.id);
      if (!n) return ERROR_KEY_DELETED;
      auto it = n->values.find(foldCase(vname));
      if (it == n->values.end()) return ERROR_FILE_NOT_FOUND;
      return copyData(it->second, type, data, cbData);
    });
  });
}

STDAPI_(LSTATUS) RegDeleteValueW(HKEY key, LPCWSTR name) {
  return guarded([&]() -> LSTATUS {
    KeyRef ref;
    if (LSTATUS e = refOf(key, ref)) return e;
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::u16string vname;
    if (LSTATUS e = valueName(name, vname)) return e;
    return store().change([&](RegNode& root, bool& changed) -> LSTATUS {
      RegNode* n = resolve(root, ref.path, ref.id);
      if (!n) return ERROR_KEY_DELETED;
      // erase returns the number of entries removed, so 0 means there was no such value.
      if (!n->values.erase(foldCase(vname))) return ERROR_FILE_NOT_FOUND;
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}

namespace {
// Deletes the key named by subKey below key; whole=false refuses a key that has subkeys.
LSTATUS deleteKey(HKEY key, LPCWSTR subKey, bool whole) {
  return guarded([&]() -> LSTATUS {
    KeyRef ref;
    if (LSTATUS e = refOf(key, ref)) return e;
    std::vector<std::u16string> names;
    if (LSTATUS e = splitPath(subKey, names)) return e;
    return store().change([&](RegNode& root, bool& changed) -> LSTATUS {
      RegNode* n = resolve(root, ref.path, ref.id);
      if (!n) return ERROR_KEY_DELETED;
      // No name given: the target is the handle's own key, not one below it.
      if (names.empty()) {
        if (whole) {  // RegDeleteTreeW with no subkey: empty the key itself
          // Worked out before the clears; emptying a key that is already empty is not a change.
          changed = !n->subkeys.empty() || !n->values.empty();
          n->subkeys.clear();
          n->values.clear();
          return ERROR_SUCCESS;
        }
        // RegDeleteKeyW with an empty name deletes the handle's own key; the root stays.
        if (ref.path.empty() || !n->subkeys.empty()) return ERROR_ACCESS_DENIED;
        // A node cannot remove itself, so its parent is found again from all but the last name of
        // the handle's path.
        std::vector<std::u16string> up(ref.path.begin(), ref.path.end() - 1);
        RegNode* parent = &root;
        for (const auto& f : up) parent = parent->subkeys.find(f)->second.get();  // resolve() saw them all
        parent->subkeys.erase(ref.path.back());
        changed = true;
        return ERROR_SUCCESS;
      }
      std::vector<std::u16string> parentNames(names.begin(), names.end() - 1);
      RegNode* parent = walk(n, parentNames, nullptr);
      if (!parent) return ERROR_FILE_NOT_FOUND;
      auto it = parent->subkeys.find(foldCase(names.back()));
      if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
      if (!whole && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
      // Nodes own their subkeys, so this drops the whole subtree. Handles still open on any of it
      // then fail in resolve.
      parent->subkeys.erase(it);
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}
}  // namespace

STDAPI_(LSTATUS) RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  // Null is refused here, whereas an empty string goes through and means the handle's own key.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return deleteKey(key, subKey, false);
}

STDAPI_(LSTATUS) RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return deleteKey(key, subKey, true); }

STDAPI_(LSTATUS)
RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* cchName, DWORD* reserved, LPWSTR cls, DWORD* cchClass,
              void* lastWriteTime) {
  if (!name || !cchName || reserved) return ERROR_INVALID_PARAMETER;
  return guarded([&]() -> LSTATUS {
    KeyRef ref;
    if (LSTATUS e = refOf(key, ref)) return e;
    if (!(ref.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    return store().read([&](const RegNode& root) -> LSTATUS {
      const RegNode* n = resolve(root, ref.path, ref.id);
      if (!n) return ERROR_KEY_DELETED;
      // Must precede std::advance, which may not step past the end. The index is a position in the
      // container, so adding or deleting keys between calls can shift what it refers to.
      if (index >= n->subkeys.size()) return ERROR_NO_MORE_ITEMS;
      auto it = n->subkeys.begin();
      std::advance(it, index);
      if (LSTATUS e = copyName(it->second->name, name, cchName)) return e;
      if (cchClass) {  // keys carry no class string
        if (cls && *cchClass) cls[0] = 0;
        *cchClass = 0;
      }
      if (lastWriteTime) std::memset(lastWriteTime, 0, 8);  // no write times are kept
      return ERROR_SUCCESS;
    });
  });
}

STDAPI_(LSTATUS)
RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, DWORD* cchValueName, DWORD* reserved, DWORD* type, BYTE* data,
              DWORD* cbData) {
  if (!valueName || !cchValueName || reserved) return ERROR_INVALID_PARAMETER;
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  return guarded([&]() -> LSTATUS {
    KeyRef ref;
    if (LSTATUS e = refOf(key, ref)) return e;
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return store().read([&](const RegNode& root) -> LSTATUS {
      const RegNode* n = resolve(root, ref.path, ref.id);
      if (!n) return ERROR_KEY_DELETED;
      if (index >= n->values.size()) return ERROR_NO_MORE_ITEMS;
      auto it = n->values.begin();
      std::advance(it, index);
      // The parameter valueName hides the helper function of that name here. If the name does not
      // fit, the call returns before type, data or cbData is written.
      if (LSTATUS e = copyName(it->second.name, valueName, cchValueName)) return e;
      return copyData(it->second, type, data, cbData);
    });
  });
}

STDAPI_(LSTATUS) RegCloseKey(HKEY key) {
  if (isRoot(key)) return ERROR_SUCCESS;
  OpenKeys& k = openKeys();
  {
    std::lock_guard<std::mutex> g(k.lock);
    // erase both tests and removes the handle, so of two threads closing the same one only one
    // goes on to delete it.
    if (!key || !k.live.erase(key)) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

STDAPI_(DWORD) KoGetRegistryStorePath(LPSTR buffer, DWORD size) {
  try {
    if (!buffer) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const std::string path = kocom::detail::registryPath();
    // Size must cover the terminator, but the returned length does not count it: a path of 20
    // bytes needs 21 and returns 20. A return of 0 means failure, with the reason in the last
    // error.
    if (path.size() + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}
