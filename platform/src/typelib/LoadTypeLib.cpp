// LoadTypeLib: a module file carrying resource TYPELIB 1, or a plain type library file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "TypeLib.h"
#include "TypeLibPaths.h"
#include "TypeLibReader.h"
#include "kocom/resource.h"

using namespace kocom::typelib;

namespace {

// Type libraries are small; anything larger is not one.
constexpr off_t kMaxFileSize = 64 << 20;

// Parses the bytes and wraps the result in a type library object. On failure the caller's pointer
// is not touched; on success detach hands the caller the reference.
HRESULT FromBytes(const void* data, size_t size, ITypeLib** out) {
  auto lib = std::make_shared<Library>();
  HRESULT hr = ReadTypeLib(data, size, *lib);
  if (FAILED(hr)) return hr;
  kocom::ComPtr<ITypeLib> object = TypeLib::Make(std::move(lib));
  if (!object) return E_OUTOFMEMORY;
  *out = object.detach();
  return S_OK;
}

// The module file is read as data: reading its type library never runs its code.
HRESULT FromModule(LPCOLESTR file, ITypeLib** out) {
  HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  HRESULT hr = TYPE_E_CANTLOADLIBRARY;
  std::vector<uint8_t> copy;
  // Starts from failure, and hr becomes S_OK only once the bytes have been copied, so a missing
  // resource reports TYPE_E_CANTLOADLIBRARY.
  if (HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(1), u"TYPELIB")) {
    const void* data = LockResource(LoadResource(module, r));
    DWORD size = SizeofResource(module, r);
    if (data) {
      // The resource data belongs to the module, so it is copied out before FreeLibrary and parsed
      // from the copy.
      copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
      hr = S_OK;
    }
  }
  FreeLibrary(module);
  return SUCCEEDED(hr) ? FromBytes(copy.data(), copy.size(), out) : hr;
}

// Closes the descriptor on each return path of LoadTypeLib and when an exception unwinds it.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Loops because read may deliver less than was asked for. Reaching the end of the file before n
// bytes is a failure.
bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

}  // namespace

STDAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  if (!szFile || !*szFile) return E_INVALIDARG;
  // Exceptions must not cross the COM boundary, so they are turned into result codes below.
  try {
    std::string path = ToUtf8(szFile);
    Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return TYPE_E_CANTLOADLIBRARY;
    uint8_t head[4] = {};
    // A file of 3 bytes gives a head of 3, so the read below does not fail merely because the file
    // is short.
    size_t headSize = st.st_size < 4 ? size_t(st.st_size) : 4;
    if (!ReadAll(f.fd, head, headSize)) return TYPE_E_CANTLOADLIBRARY;
    if (HasTypeLibMagic(head, headSize)) {
      // Checked before the buffer is allocated, because the whole file is read into memory.
      if (st.st_size > kMaxFileSize) return TYPE_E_INVDATAREAD;
      std::vector<uint8_t> bytes(size_t(st.st_size));
      // The head has already been consumed from the descriptor, so it is copied in and reading
      // continues after it. For a 100-byte file that is 4 bytes copied and 96 read.
      std::memcpy(bytes.data(), head, headSize);
      if (!ReadAll(f.fd, bytes.data() + headSize, bytes.size() - headSize)) return TYPE_E_INVDATAREAD;
      return FromBytes(bytes.data(), bytes.size(), pptlib);
    }
    static const uint8_t kElf[4] = {0x7F, 'E', 'L', 'F'};
    if (headSize == 4 && std::memcmp(head, kElf, 4) == 0) {
      // The file name is passed on rather than the descriptor, since the module loader works from
      // a name.
      return FromModule(szFile, pptlib);
    }
    // Fewer than 4 bytes cannot be told apart by a signature and count as damaged data; a longer
    // file with neither signature is an unsupported format.
    return headSize < 4 ? TYPE_E_INVDATAREAD : TYPE_E_UNSUPFORMAT;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
