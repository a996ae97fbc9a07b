// The persistent registry store behind HKEY_CLASSES_ROOT: an in-memory tree kept in step with
// one file shared by every process of the user.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kocom/types.h"

struct stat;

namespace kocom::detail {

struct RegValue {
  std::u16string name;  // as first written; looked up without regard to case
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegNode {
  uint64_t id = 0;  // persistent identity, so a handle can tell its key was deleted and remade
  std::u16string name;
  std::map<std::u16string, std::unique_ptr<RegNode>> subkeys;  // by folded name
  std::map<std::u16string, RegValue> values;                   // by folded name
};

// The platform's limit on how deep a key tree goes. Keys are never created below it and a store
// holding deeper keys is not read, so nothing walks a tree deeper than the stack allows.
constexpr size_t kMaxKeyDepth = 512;

class RegistryStore {
 public:
  static RegistryStore& instance();

  // Runs fn on a current copy of the tree. The store's lock is held during fn, so fn must not
  // call back into the registry.
  LSTATUS read(const std::function<LSTATUS(const RegNode& root)>& fn);
  // Runs fn under the file lock on the freshly re-read tree and saves the result when fn
  // succeeds and reports a change (changed = true).
  LSTATUS change(const std::function<LSTATUS(RegNode& root, bool& changed)>& fn);

  uint64_t newId();
  // Changes whenever the tree is re-read, so callers may cache what they derived from it.
  LSTATUS generation(uint64_t& gen);

  // A batch holds the file lock and the store's lock for the calling thread across several
  // changes and saves them once at its end: a registration script lands as one write, and other
  // processes never see half of it. Batches nest; only the outermost one saves.
  LSTATUS beginBatch();
  LSTATUS endBatch();

  // Exposed for tests of the format.
  static std::string serialize(const RegNode& root);
  static bool parse(const std::string& text, RegNode& root);

 private:
  struct FileIdentity {
    bool exists = false;
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileIdentity&) const = default;
  };

  LSTATUS refresh(const std::string& path, bool force);
  // Why the store at path (its stat when it exists) may have been written by another user, or
  // empty.
  static std::string untrusted(const std::string& path, const struct stat* store);
  LSTATUS loadFile(const std::string& path, RegNode& root, FileIdentity& id);
  LSTATUS save(const std::string& path, const RegNode& root);
  void reportOnce(const std::string& path, const char* why);

  std::recursive_mutex lock_;
  int batchDepth_ = 0;
  int batchLockFd_ = -1;
  bool batchDirty_ = false;
  bool batchBroken_ = false;  // a change failed half-way: nothing of the batch is saved
  LSTATUS batchError_ = ERROR_SUCCESS;
  std::string path_;  // the file the cache reflects
  bool valid_ = false;
  FileIdentity identity_;
  std::unique_ptr<RegNode> root_;
  uint64_t idState_ = 0;
  uint64_t generation_ = 0;
  bool reported_ = false;
};

std::string registryPath();

// The string default value of HKCR\<path> in one read of the store (REG_SZ or REG_EXPAND_SZ,
// type tells which); ERROR_FILE_NOT_FOUND when the key or value is missing or not a string.
LSTATUS readDefaultString(const std::u16string& path, std::u16string& out, DWORD& type);

// Scoped batch of registry changes (see RegistryStore::beginBatch); commit() reports the save.
class RegistryBatch {
 public:
  RegistryBatch() : begun_(RegistryStore::instance().beginBatch() == ERROR_SUCCESS) {}
  ~RegistryBatch() { commit(); }
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
  LSTATUS commit() {
    if (!begun_) return ERROR_SUCCESS;
    begun_ = false;
    return RegistryStore::instance().endBatch();
  }

 private:
  bool begun_;
};

}  // namespace kocom::detail
