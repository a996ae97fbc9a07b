#include "ServerClient.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "kofw/KoFramework.h"

namespace kotessel::cli {

namespace {

constexpr const char* kModules[] = {"KoFramework.so", "KoTessel.so"};

using RegisterFn = HRESULT (*)();

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Each class the CLI creates, with the module that serves it.
struct ClassOfModule {
  CLSID clsid;
  const char* module;
};
constexpr ClassOfModule kClasses[] = {{CLSID_CTessel, "KoTessel.so"},
                                      {CLSID_CDVDemuxer, "KoTessel.so"},
                                      {CLSID_KoFrameConverter, "KoFramework.so"},
                                      {CLSID_KoMediaData, "KoFramework.so"}};

std::string storePath() {
  std::vector<char> buf(4096);
  const DWORD n = KoGetRegistryStorePath(buf.data(), static_cast<DWORD>(buf.size()));
  return n ? std::string(buf.data(), n) : std::string("the registry store");
}

bool storeDamaged() {
  HKEY hkey = nullptr;
  const LSTATUS st = RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &hkey);
  if (st == ERROR_SUCCESS) RegCloseKey(hkey);
  return st == ERROR_REGISTRY_CORRUPT;
}

// The module file a class is registered with, or "" when it is not.
std::string registeredModule(REFCLSID clsid) {
  OLECHAR text[40];
  if (!StringFromGUID2(clsid, text, 40)) return {};
  std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  HKEY hkey = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS) return {};
  std::vector<BYTE> data(4096);
  DWORD type = 0, size = static_cast<DWORD>(data.size());
  const LSTATUS st = RegQueryValueExW(hkey, nullptr, nullptr, &type, data.data(), &size);
  RegCloseKey(hkey);
  if (st != ERROR_SUCCESS || type != REG_SZ) return {};
  std::u16string path(reinterpret_cast<const char16_t*>(data.data()), size / 2);
  while (!path.empty() && path.back() == u'\0') path.pop_back();
  return ServerClient::toUtf8(path);
}

}  // namespace

std::u16string ServerClient::toUtf16(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::u16string ServerClient::fileNameToWide(const std::string& name) {
  if (name.empty()) return {};
  const int n = KoFileNameToWide(name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  KoFileNameToWide(name.data(), static_cast<int>(name.size()), out.data(), n);
  return out;
}

std::string ServerClient::toUtf8(std::u16string_view s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string& ownFolderSet() {
  static std::string folder;
  return folder;
}

void ServerClient::setOwnFolder(std::string folder) { ownFolderSet() = std::move(folder); }

std::string ServerClient::moduleFolder() {
  if (const char* dir = std::getenv("KOTESSEL_MODULE_DIR"); dir && *dir) return dir;
  std::string own = ownFolderSet();
  if (own.empty()) {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    std::string exe(buf.data(), static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    own = slash == std::string::npos ? "." : exe.substr(0, slash);
  }
  // Beside the executable in a build tree; in an installed prefix, in its module folder, found
  // from bin/ so that a moved prefix still works.
  if (fileExists(own + "/" + kModules[0])) return own;
  return std::filesystem::path(own + "/" KOTESSEL_MODULES_FROM_BIN).lexically_normal().string();
}

std::string ServerFault::text() const {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return description.empty() ? std::string("error ") + code : description + " (" + code + ")";
}

ServerFault ServerClient::fault(HRESULT hr) {
  ServerFault f;
  f.hr = hr;
  kocom::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    kocom::BStr text;
    if (SUCCEEDED(info->GetDescription(text.put()))) f.description = toUtf8(text.view());
    kocom::BStr source;
    if (SUCCEEDED(info->GetSource(source.put()))) f.source = toUtf8(source.view());
  }
  return f;
}

std::string ServerClient::describe(HRESULT hr) { return fault(hr).text(); }

void ServerClient::check(HRESULT hr, const std::string& subject) {
  if (FAILED(hr)) {
    const ServerFault f = fault(hr);
    throw ServerError(subject + ": " + f.text(), f);
  }
}

std::vector<std::string> ServerClient::registerModules(bool unregister) {
  const std::string dir = moduleFolder();
  std::vector<std::string> done;
  // The framework goes first on registration and last on removal: the server's classes need it.
  std::vector<std::string> order(std::begin(kModules), std::end(kModules));
  if (unregister) order = std::vector<std::string>(std::rbegin(kModules), std::rend(kModules));
  for (const auto& name : order) {
    const std::string path = dir + "/" + name;
    if (!fileExists(path)) throw ServerError(path + ": module not found");
    HMODULE module = LoadLibraryW(toUtf16(path).c_str());
    if (!module) throw ServerError(path + ": cannot load module (error " + std::to_string(GetLastError()) + ")");
    bool registered = false;
    for (const auto& c : kClasses)
      if (name == c.module && !registeredModule(c.clsid).empty()) registered = true;
    auto fn =
        reinterpret_cast<RegisterFn>(GetProcAddress(module, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
    const HRESULT hr = fn ? fn() : E_FAIL;
    FreeLibrary(module);
    // Unregistering what is not registered has nothing to do, whatever the module says of it; its
    // call still runs, to clear what a registration cut short may have left.
    if (unregister && !registered) continue;
    check(hr, path);
    done.push_back(name);
  }
  return done;
}

void ServerClient::ensureRegistered() {
  if (storeDamaged())
    throw ServerError("registry store " + storePath() +
                      " cannot be read; 'kotessel register --reset' moves it aside (it is kept) and registers afresh");
  const std::string dir = moduleFolder();
  CLSID clsid;
  bool missing = FAILED(CLSIDFromProgID(u"KoTessel.Tessel", &clsid));
  std::string other;
  for (const auto& c : kClasses) {
    const std::string registered = registeredModule(c.clsid);
    if (registered.empty())
      missing = true;
    else if (!sameFile(registered, dir + "/" + c.module))
      other = registered;
  }
  if (!missing && other.empty()) return;
  registerModules(false);
  // A fresh registry is set up silently; another build's modules are replaced out loud.
  if (!other.empty())
    std::fprintf(stderr, "kotessel: the registry named %s; registered the modules in %s instead\n", other.c_str(),
                 dir.c_str());
}

std::string ServerClient::moveDamagedStoreAside() {
  if (!storeDamaged()) return {};
  const std::string store = storePath();
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  for (int n = 0; n < 100; ++n) {
    const std::string aside = store + ".damaged-" + stamp + (n ? "-" + std::to_string(n) : "");
    if (::renameat2(AT_FDCWD, store.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) throw ServerError(store + ": cannot move the damaged store aside: " + std::strerror(errno));
  }
  throw ServerError(store + ": cannot move the damaged store aside: too many earlier copies");
}

namespace {
template <typename Interface>
kocom::ComPtr<Interface> createByProgId(const char16_t* progId, const char* name, REFIID iid) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  ServerClient::check(hr, name);
  kocom::ComPtr<Interface> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.put_void());
  ServerClient::check(hr, name);
  return object;
}
}  // namespace

kocom::ComPtr<ITessel> ServerClient::createTessel() {
  return createByProgId<ITessel>(u"KoTessel.Tessel", "KoTessel.Tessel", IID_ITessel);
}

kocom::ComPtr<IDVDemuxer> ServerClient::createDemuxer() {
  return createByProgId<IDVDemuxer>(u"KoTessel.DVDemuxer", "KoTessel.DVDemuxer", IID_IDVDemuxer);
}

kocom::ComPtr<IUnknown> ServerClient::createSample() {
  kocom::ComPtr<IUnknown> sample;
  check(CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, sample.put_void()),
        "KoFramework.KoMediaData");
  return sample;
}

bool ServerClient::readStored(ITessel* tessel, const std::string& path, std::vector<uint8_t>& out) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!readStoredInPlace(tessel, path, data, size)) return false;
  out.assign(data, data + size);
  return true;
}

kocom::ComPtr<IKoMediaSample> ServerClient::readStoredInPlace(ITessel* tessel, const std::string& path,
                                                              const uint8_t*& data, size_t& size) {
  kocom::ComPtr<IUnknown> unk;
  check(tessel->ReadVideo(unk.put()), path);
  auto sample = unk.try_query<IKoMediaSample>();
  if (!sample) return nullptr;
  BYTE* bytes = nullptr;
  LONG length = 0;
  sample->GetBuffer(&bytes);
  sample->GetSize(&length);
  if (!bytes || length <= 0) return nullptr;
  data = bytes;
  size = static_cast<size_t>(length);
  return sample;
}

}  // namespace kotessel::cli
