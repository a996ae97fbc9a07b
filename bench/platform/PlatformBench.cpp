// Runs against a registry store of its own in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kocom/kocom.h"
#ifdef KOBENCH_MODULE
#include "TestModule.h"
#endif

namespace {

std::string g_dir;

void setDefault(const std::u16string& key, const std::u16string& value) {
  HKEY k = nullptr;
  RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(k);
}

#ifdef KOBENCH_MODULE
void BM_CoCreateInstance(benchmark::State& state) {
  OLECHAR clsid[39];
  StringFromGUID2(CLSID_TestValue, clsid, 39);
  std::string path = KOBENCH_MODULE;
  setDefault(u"CLSID\\" + std::u16string(clsid) + u"\\InprocServer32", std::u16string(path.begin(), path.end()));
  for (auto _ : state) {
    kocom::ComPtr<IUnknown> obj;
    if (FAILED(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.put_void())))
      state.SkipWithError("creation failed");
    benchmark::DoNotOptimize(obj.get());
  }
}
BENCHMARK(BM_CoCreateInstance);
#endif

void BM_RegQueryValue(benchmark::State& state) {
  setDefault(u"CLSID\\{BENCH}\\ProgID", u"Bench.Value.1");
  HKEY k = nullptr;
  RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{BENCH}\\ProgID", 0, KEY_READ, &k);
  WCHAR buf[64];
  for (auto _ : state) {
    DWORD cb = sizeof buf;
    RegQueryValueExW(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
    benchmark::DoNotOptimize(buf[0]);
  }
  RegCloseKey(k);
}
BENCHMARK(BM_RegQueryValue);

void BM_ProgIDFromCLSID(benchmark::State& state) {
  static constexpr CLSID kBench{0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
  OLECHAR clsid[39];
  StringFromGUID2(kBench, clsid, 39);
  setDefault(u"CLSID\\" + std::u16string(clsid) + u"\\ProgID", u"Bench.Value.1");
  for (auto _ : state) {
    LPOLESTR s = nullptr;
    ProgIDFromCLSID(kBench, &s);
    CoTaskMemFree(s);
  }
}
BENCHMARK(BM_ProgIDFromCLSID);

// One saved change: lock, re-read, write, fsync, rename.
void BM_RegSetValue(benchmark::State& state) {
  HKEY k = nullptr;
  RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Bench\\Writes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  DWORD i = 0;
  for (auto _ : state) {
    ++i;
    RegSetValueExW(k, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
  }
  RegCloseKey(k);
}
BENCHMARK(BM_RegSetValue)->Unit(benchmark::kMicrosecond);

void BM_SysAllocFree(benchmark::State& state) {
  for (auto _ : state) {
    BSTR s = SysAllocString(u"KoTessel.Tessel.1");
    benchmark::DoNotOptimize(s);
    SysFreeString(s);
  }
}
BENCHMARK(BM_SysAllocFree);

void BM_VariantChangeTypeTextToDouble(benchmark::State& state) {
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(u"1234.5625");
  for (auto _ : state) {
    VariantChangeType(&dst, &src, 0, VT_R8);
    benchmark::DoNotOptimize(dst.dblVal);
  }
  VariantClear(&src);
}
BENCHMARK(BM_VariantChangeTypeTextToDouble);

}  // namespace

int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kocom-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  g_dir = tmpl;
  setenv("KOCOM_REGISTRY", (g_dir + "/registry").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
