#include "FuzzHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kotessel::fuzz {

namespace {
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void registerModule(const std::string& path) {
  HMODULE module = LoadLibraryW(widen(path).c_str());
  if (!module) {
    std::fprintf(stderr, "fuzz: cannot load %s: %s\n", path.c_str(), KoGetLastLoadError());
    std::abort();
  }
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  const HRESULT hr = reg ? reg() : E_FAIL;
  if (FAILED(hr)) {
    std::fprintf(stderr, "fuzz: cannot register %s: 0x%08X\n", path.c_str(), static_cast<unsigned>(hr));
    std::abort();
  }
  // Kept loaded for the life of the process, so coverage counters stay mapped.
}
}  // namespace

FuzzHost& FuzzHost::instance() {
  static FuzzHost host;
  return host;
}

FuzzHost::FuzzHost() {
  char tmpl[] = "/tmp/kotessel-fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  folder_ = tmpl;
  setenv("KOCOM_REGISTRY", (folder_ + "/registry").c_str(), 1);
  registerModule(std::string(KOTESSEL_BIN_DIR) + "/KoFramework.so");
  registerModule(std::string(KOTESSEL_BIN_DIR) + "/KoTessel.so");
}

kocom::ComPtr<IKoMediaSample> FuzzHost::frameSample(const uint8_t* data, size_t size) const {
  kocom::ComPtr<IKoMediaSample> sample;
  if (FAILED(CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, IID_IKoMediaSample, sample.put_void())))
    std::abort();
  const LONG capacity = size > 144000 ? static_cast<LONG>(size) : 144000;
  sample->Allocate(capacity);
  BYTE* buf = nullptr;
  sample->GetBuffer(&buf);
  if (size) std::memcpy(buf, data, size);
  sample->SetSize(static_cast<LONG>(size));
  sample->SetMediaType(202);
  return sample;
}

}  // namespace kotessel::fuzz
