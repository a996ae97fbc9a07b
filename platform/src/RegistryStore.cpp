// Store file format (UTF-8 text, one record per line):
//
//   kocom-registry 1                       version line
//   key <id> <path>                        a key; path "\" is the root, "\CLSID\{...}" a subkey
//   value <name> <type> s:<text>           a value of the key above; name "@" is the default value
//   value <name> <type> x:<hex bytes>
//   end <number of key lines>              trailer: a cut-short file is never taken for whole
//
// Keys come parent first. <id> is the key's 64-bit identity in hex. Names, path components and
// text are UTF-8 with the bytes 0x00-0x20, 0x7F, '%', '@' and '\' written as %HH. REG_SZ and
// REG_EXPAND_SZ data that is one well-formed NUL-terminated string is kept as text (without its
// terminator), any other data as hex.
//
// Trust: the store's entries name modules to run, so a store another user could have written is
// refused when it is (re)read: the store and its lock file must be owned by this user or root and
// not writable by group or others, and the folder (of the link and of its target, for a linked
// store) must not be writable by others unless it is sticky. A machine-wide store of root's that
// others may read is read by all and, not being theirs to write, refuses their changes.
//
// Changes: under flock on "<store>.lock" the store is re-read, changed in memory, written to a
// temporary file in the same folder, fsynced and renamed over the store. A process killed at
// any point leaves either the old or the new store, never a mix. Readers take no lock: the
// rename makes every file they can open a complete one.
#include <algorithm>
#include "RegistryStore.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <random>

#include "SignalGuard.h"
#include "Unicode.h"

namespace kocom::detail {
namespace {

constexpr char kHeader[] = "kocom-registry 1";

void escapeInto(std::string& out, std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : utf8) {
    if (c <= 0x20 || c == 0x7F || c == '%' || c == '@' || c == '\\') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescape(std::string_view in, std::u16string& out) {
  if (in.find('%') == std::string_view::npos) {  // most names and texts: nothing to undo
    out = fromUtf8(in);
    return true;
  }
  std::string bytes;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      if (i + 2 >= in.size()) return false;
      int h = hexDigit(in[i + 1]), l = hexDigit(in[i + 2]);
      if (h < 0 || l < 0) return false;
      bytes += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      bytes += in[i];
    }
  }
  out = fromUtf8(bytes);
  return true;
}

// A key or value name as the registry calls can make one: not empty and without a NUL, which no
// caller could pass and which would read back shortened (an empty key name opens the key itself,
// so a host walking the tree went round in a loop).
bool usableName(const std::u16string& name) { return !name.empty() && name.find(u'\0') == std::u16string::npos; }

bool putName(std::string& out, const std::u16string& name) {
  std::string utf8;
  if (!toUtf8(name, utf8)) return false;
  escapeInto(out, utf8);
  return true;
}

// One NUL-terminated string with no inner NUL and well-formed UTF-16.
bool textForm(const RegValue& v, std::string& utf8) {
  if (v.type != 1 /*REG_SZ*/ && v.type != 2 /*REG_EXPAND_SZ*/) return false;
  if (v.data.size() < 2 || v.data.size() % 2) return false;
  std::u16string s(v.data.size() / 2, u'\0');
  std::memcpy(s.data(), v.data.data(), v.data.size());
  if (s.back() != 0) return false;
  s.pop_back();
  if (s.find(u'\0') != std::u16string::npos) return false;
  return toUtf8(s, utf8);
}

void writeKey(std::string& out, const RegNode& node, const std::string& path, size_t& count) {
  char id[24];
  snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(node.id));
  out += "key ";
  out += id;
  out += ' ';
  out += path.empty() ? "\\" : path;
  out += '\n';
  ++count;
  for (const auto& [folded, v] : node.values) {
    out += "value ";
    if (v.name.empty())
      out += '@';
    else
      putName(out, v.name);
    out += ' ';
    out += std::to_string(v.type);
    std::string text;
    if (textForm(v, text)) {
      out += " s:";
      escapeInto(out, text);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += " x:";
      for (BYTE b : v.data) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
    }
    out += '\n';
  }
  for (const auto& [folded, child] : node.subkeys) {
    std::string childPath = path + "\\";
    putName(childPath, child->name);
    writeKey(out, *child, childPath, count);
  }
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> f;
  f.reserve(4);  // a value record's fields
  size_t i = 0;
  while (i <= line.size()) {
    size_t j = line.find(' ', i);
    if (j == std::string_view::npos) j = line.size();
    f.push_back(line.substr(i, j - i));
    i = j + 1;
  }
  return f;
}

std::string parentDir(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkdir -p for the store's folder.
bool makeDirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = parentDir(dir);
  if (parent != dir && !makeDirs(parent)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

LSTATUS fromErrno(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

// Why a file of the store another user could have written is not to be trusted; empty when it
// may be.
std::string foreignFile(const struct stat& st, const char* what) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return std::string(what) + " is owned by user " + std::to_string(st.st_uid) + ", neither you nor root";
  if (st.st_mode & S_IWGRP) return std::string(what) + " is writable by its group";
  if (st.st_mode & S_IWOTH) return std::string(what) + " is writable by others";
  return {};
}

std::string foreignFolder(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};  // nothing there to plant a store in
  if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
    return "its folder " + dir + " is writable by others and not sticky";
  return {};
}

// The file a save replaces: the target of a linked store, so the link stays.
std::string saveTarget(const std::string& path) {
  struct stat st;
  char resolved[PATH_MAX];
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved)) return resolved;
  return path;
}

bool writeAll(int fd, const std::string& data) {
  FileSizeSignalGuard guard;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = fromErrno(errno);
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = fromErrno(errno);
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  LSTATUS error() const { return error_; }

 private:
  int fd_ = -1;
  LSTATUS error_ = ERROR_SUCCESS;
};

}  // namespace

std::string registryPath() {
  if (const char* p = getenv("KOCOM_REGISTRY"); p && *p) return p;
  std::string data;
  if (const char* x = getenv("XDG_DATA_HOME"); x && *x == '/') {
    data = x;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) {
      if (passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    data = std::string(home ? home : "/tmp") + "/.local/share";
  }
  return data + "/kocom/registry";
}

RegistryStore& RegistryStore::instance() {
  static RegistryStore* s = new RegistryStore;  // outlives static destructors of other modules
  return *s;
}

uint64_t RegistryStore::newId() {
  if (idState_ == 0) {
    std::random_device rd;
    idState_ = (static_cast<uint64_t>(rd()) << 32) ^ rd() ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<uint64_t>(getpid()) << 16);
  }
  // splitmix64: distinct, non-zero identities without a shared counter between processes
  uint64_t z;
  do {
    z = (idState_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
  } while (z == 0);
  return z;
}

std::string RegistryStore::serialize(const RegNode& root) {
  std::string out = kHeader;
  out += '\n';
  size_t count = 0;
  writeKey(out, root, "", count);
  out += "end " + std::to_string(count) + "\n";
  return out;
}

namespace {

// The records of a store: every one ends with a newline. False when the last does not.
bool SplitLines(const std::string& text, std::vector<std::string_view>& lines) {
  std::string_view all(text);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    if (nl == std::string_view::npos) return false;
    lines.push_back(all.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return true;
}

// A "key ID PATH" record: the root first, then each key under a parent written before it.
// `current` becomes the key the following values belong to.
// `byPath` holds views of the store's text, which outlives the parse.
bool ParseKeyRecord(const std::vector<std::string_view>& f, size_t keyLines, RegNode& root,
                    std::map<std::string_view, RegNode*>& byPath, RegNode*& current) {
  char* end = nullptr;
  std::string idText(f[1]);
  uint64_t id = strtoull(idText.c_str(), &end, 16);
  if (idText.empty() || *end) return false;
  const std::string_view path = f[2];
  if (keyLines == 0) {
    if (path != "\\" || id != 0) return false;  // the root comes first
    current = &root;
  } else {
    auto slash = path.find_last_of('\\');
    if (slash == std::string_view::npos || slash + 1 == path.size()) return false;
    if (static_cast<size_t>(std::count(path.begin(), path.end(), '\\')) > kMaxKeyDepth) return false;
    const std::string_view parentPath = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    auto parent = byPath.find(parentPath);
    if (parent == byPath.end()) return false;
    std::u16string name;
    if (!unescape(path.substr(slash + 1), name) || !usableName(name)) return false;
    auto node = std::make_unique<RegNode>();
    node->id = id;
    node->name = name;
    auto [it, fresh] = parent->second->subkeys.emplace(foldCase(name), std::move(node));
    if (!fresh) return false;
    current = it->second.get();
  }
  return byPath.emplace(path, current).second;
}

// A "value NAME TYPE DATA" record, DATA "s:" text or "x:" hex bytes.
bool ParseValueRecord(const std::vector<std::string_view>& f, RegValue& v) {
  if (f[1] != "@" && (!unescape(f[1], v.name) || !usableName(v.name))) return false;
  std::string typeText(f[2]);
  char* end = nullptr;
  unsigned long type = strtoul(typeText.c_str(), &end, 10);
  if (typeText.empty() || *end || type > 0xFFFFFFFFul) return false;
  v.type = static_cast<DWORD>(type);
  std::string_view data = f[3];
  if (data.substr(0, 2) == "s:") {
    std::u16string s;
    if (!unescape(data.substr(2), s)) return false;
    s.push_back(0);
    v.data.resize(s.size() * 2);
    std::memcpy(v.data.data(), s.data(), v.data.size());
    return true;
  }
  if (data.substr(0, 2) != "x:") return false;
  data.remove_prefix(2);
  if (data.size() % 2) return false;
  for (size_t k = 0; k < data.size(); k += 2) {
    int h = hexDigit(data[k]), l = hexDigit(data[k + 1]);
    if (h < 0 || l < 0) return false;
    v.data.push_back(static_cast<BYTE>(h * 16 + l));
  }
  return true;
}

}  // namespace

bool RegistryStore::parse(const std::string& text, RegNode& root) {
  root = RegNode();
  if (text.empty()) return true;  // an emptied file is an empty store
  std::vector<std::string_view> lines;
  if (!SplitLines(text, lines)) return false;
  if (lines.size() < 3 || lines.front() != kHeader) return false;
  auto trailer = splitFields(lines.back());
  if (trailer.size() != 2 || trailer[0] != "end") return false;
  size_t keyLines = 0;
  RegNode* current = nullptr;
  std::map<std::string_view, RegNode*> byPath;  // escaped path as written -> node
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    auto f = splitFields(lines[i]);
    if (f.size() == 3 && f[0] == "key") {
      if (!ParseKeyRecord(f, keyLines, root, byPath, current)) return false;
      ++keyLines;
    } else if (f.size() == 4 && f[0] == "value") {
      if (!current) return false;
      RegValue v;
      if (!ParseValueRecord(f, v)) return false;
      if (!current->values.emplace(foldCase(v.name), std::move(v)).second) return false;
    } else {
      return false;
    }
  }
  return trailer[1] == std::to_string(keyLines);
}

void RegistryStore::reportOnce(const std::string& path, const char* why) {
  if (reported_) return;
  reported_ = true;
  fprintf(stderr, "kocom: registry store %s cannot be used (%s); it is left untouched\n", path.c_str(), why);
}

std::string RegistryStore::untrusted(const std::string& path, const struct stat* store) {
  std::string why;
  if (store) why = foreignFile(*store, "the store");
  struct stat lock;
  if (why.empty() && ::stat((path + ".lock").c_str(), &lock) == 0) why = foreignFile(lock, "its lock file");
  if (why.empty()) why = foreignFolder(parentDir(path));
  if (std::string target = saveTarget(path); why.empty() && target != path) why = foreignFolder(parentDir(target));
  return why;
}

LSTATUS RegistryStore::loadFile(const std::string& path, RegNode& root, FileIdentity& id) {
  id = FileIdentity();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      // No store yet: an empty registry, unless someone else may plant one.
      if (std::string why = untrusted(path, nullptr); !why.empty()) {
        reportOnce(path, why.c_str());
        return ERROR_ACCESS_DENIED;
      }
      root = RegNode();
      return ERROR_SUCCESS;
    }
    LSTATUS err = errno == EISDIR ? ERROR_REGISTRY_CORRUPT : fromErrno(errno);
    reportOnce(path, errno == EISDIR ? "a folder is in its place" : strerror(errno));
    return err;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    reportOnce(path, "not a regular file");
    return ERROR_REGISTRY_CORRUPT;
  }
  if (std::string why = untrusted(path, &st); !why.empty()) {
    ::close(fd);
    reportOnce(path, why.c_str());
    return ERROR_ACCESS_DENIED;
  }
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  for (;;) {
    if (done == text.size()) text.resize(text.size() + 4096);
    ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      reportOnce(path, strerror(e));
      return e == EISDIR ? ERROR_REGISTRY_CORRUPT : ERROR_REGISTRY_IO_FAILED;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  if (!parse(text, root)) {
    reportOnce(path, "not a registry store of this format, or damaged");
    return ERROR_REGISTRY_CORRUPT;
  }
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = static_cast<uint64_t>(st.st_size);
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  id.ctimeSec = st.st_ctim.tv_sec;
  id.ctimeNsec = st.st_ctim.tv_nsec;
  return ERROR_SUCCESS;
}

LSTATUS RegistryStore::refresh(const std::string& path, bool force) {
  if (!force && valid_ && path == path_) {
    FileIdentity now;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      now.exists = true;
      now.dev = st.st_dev;
      now.ino = st.st_ino;
      now.size = static_cast<uint64_t>(st.st_size);
      now.mtimeSec = st.st_mtim.tv_sec;
      now.mtimeNsec = st.st_mtim.tv_nsec;
      now.ctimeSec = st.st_ctim.tv_sec;
      now.ctimeNsec = st.st_ctim.tv_nsec;
    }
    if (now == identity_) return ERROR_SUCCESS;
  }
  auto fresh = std::make_unique<RegNode>();
  FileIdentity id;
  LSTATUS err = loadFile(path, *fresh, id);
  if (err != ERROR_SUCCESS) {
    valid_ = false;
    return err;
  }
  root_ = std::move(fresh);
  ++generation_;
  identity_ = id;
  path_ = path;
  valid_ = true;
  return ERROR_SUCCESS;
}

LSTATUS RegistryStore::save(const std::string& store, const RegNode& root) {
  const std::string path = saveTarget(store);
  std::string dir = parentDir(path);
  std::string base = baseName(path);
  // Under the lock no other writer is mid-save, so any temporary file left is a dead one.
  if (DIR* d = ::opendir(dir.c_str())) {
    std::string prefix = base + ".tmp.";
    while (dirent* e = ::readdir(d))
      if (std::string_view(e->d_name).substr(0, prefix.size()) == prefix) ::unlinkat(dirfd(d), e->d_name, 0);
    ::closedir(d);
  }
  std::string tmp = dir + "/" + base + ".tmp.XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fromErrno(errno);
  // Never writable by others; a store others could read (a machine-wide one) stays readable.
  struct stat old;
  mode_t mode = 0600 | (::stat(path.c_str(), &old) == 0 ? (old.st_mode & 0044) : 0);
  std::string text = serialize(root);
  if (!writeAll(fd, text) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fromErrno(e);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fromErrno(e);
  }
  // The folder is not synced: after a power cut the rename may be lost, which leaves the
  // previous whole store, never a torn one.
  return ERROR_SUCCESS;
}

LSTATUS RegistryStore::generation(uint64_t& gen) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  LSTATUS err = refresh(registryPath(), false);
  gen = generation_;
  return err;
}

LSTATUS RegistryStore::beginBatch() {
  lock_.lock();
  if (batchDepth_++ > 0) return ERROR_SUCCESS;
  batchDirty_ = batchBroken_ = false;
  batchError_ = ERROR_SUCCESS;
  const std::string path = registryPath();
  if (LSTATUS err = refresh(path, false); err != ERROR_SUCCESS) {
    batchError_ = err;  // refused before its lock file is made
  } else if (!makeDirs(parentDir(path))) {
    batchError_ = fromErrno(errno);
  } else {
    batchLockFd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (batchLockFd_ < 0) batchError_ = fromErrno(errno);
    while (batchLockFd_ >= 0 && ::flock(batchLockFd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        batchError_ = fromErrno(errno);
        break;
      }
    }
    if (batchError_ == ERROR_SUCCESS) batchError_ = refresh(path, true);
  }
  // A batch that could not start still counts, so endBatch stays paired; its changes fail.
  return ERROR_SUCCESS;
}

LSTATUS RegistryStore::endBatch() {
  LSTATUS err = ERROR_SUCCESS;
  if (--batchDepth_ == 0) {
    if (batchDirty_ && !batchBroken_ && batchError_ == ERROR_SUCCESS) {
      const std::string path = registryPath();
      err = save(path, *root_);
      valid_ = false;
      if (err == ERROR_SUCCESS) refresh(path, true);
    } else if (batchDirty_) {
      valid_ = false;  // drop what was changed in memory only
    }
    if (batchLockFd_ >= 0) ::close(batchLockFd_);  // closing drops the lock
    batchLockFd_ = -1;
    batchDirty_ = batchBroken_ = false;
  }
  lock_.unlock();
  return err;
}

LSTATUS RegistryStore::read(const std::function<LSTATUS(const RegNode& root)>& fn) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (batchDepth_ > 0) {
    if (batchError_ != ERROR_SUCCESS) return batchError_;
    return fn(*root_);
  }
  LSTATUS err = refresh(registryPath(), false);
  if (err != ERROR_SUCCESS) return err;
  return fn(*root_);
}

LSTATUS RegistryStore::change(const std::function<LSTATUS(RegNode& root, bool& changed)>& fn) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::string path = registryPath();
  if (batchDepth_ > 0) {
    if (batchError_ != ERROR_SUCCESS) return batchError_;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
      return ERROR_ACCESS_DENIED;
    bool changed = false;
    LSTATUS err = fn(*root_, changed);
    if (changed) {
      batchDirty_ = true;
      if (err != ERROR_SUCCESS) batchBroken_ = true;
    }
    return err;
  }
  // A store not to be trusted is refused before its lock file is made.
  if (LSTATUS err = refresh(path, false); err != ERROR_SUCCESS) return err;
  std::string dir = parentDir(path);
  if (!makeDirs(dir)) return fromErrno(errno);
  FileLock fileLock(path + ".lock");
  if (fileLock.error() != ERROR_SUCCESS) return fileLock.error();
  LSTATUS err = refresh(path, true);
  if (err != ERROR_SUCCESS) return err;
  // A store without write permission is read-only, for root as well.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
    return ERROR_ACCESS_DENIED;
  bool changed = false;
  err = fn(*root_, changed);
  if (err != ERROR_SUCCESS || !changed) {
    if (changed) valid_ = false;  // a half-done change stays in memory only: drop it
    return err;
  }
  err = save(path, *root_);
  valid_ = false;  // re-read next time: picks up the new identity, or the old store after a failure
  if (err == ERROR_SUCCESS) refresh(path, true);
  return err;
}

}  // namespace kocom::detail
