// Creation on several threads beside a thread that frees unused libraries every millisecond:
// no module may be unmapped under a call, every creation succeeds, and once the threads are done
// and the unload delay has passed, both servers are unloaded. A process of its own, so no other
// test holds the modules.
#include <elf.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "ConcurrencyHost.h"
#include "ServerRegistry.h"
#include "TempDir.h"
#include "dvsynth/DvSynth.h"

namespace conctest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr DWORD kDelayMs = 20;

// From the kernel's list of the process's mappings, not the loader's list of modules: walking
// that beside threads that load reads names the loader is writing under a lock the race checker
// cannot see.
bool Mapped(const std::string& file) {
  const std::string suffix = "/" + file;
  std::ifstream maps("/proc/self/maps");
  if (!maps) ADD_FAILURE() << "cannot read /proc/self/maps";
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

// Whether an ELF file has a thread-local storage segment.
bool HasThreadLocalStorage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) || header.e_ident[EI_CLASS] != ELFCLASS64) {
    ADD_FAILURE() << path << ": not a 64-bit ELF file";
    return false;
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) {
      ADD_FAILURE() << path << ": program header " << i << " cut short";
      return false;
    }
    if (segment.p_type == PT_TLS) return true;
  }
  return false;
}

// A module is unloaded while the process runs on; a thread's storage in it would be left
// dangling for whoever walks the thread's storage later (the leak checker crashed at exit on it).
TEST(ModuleUnload, ModulesKeepNoThreadLocalStorage) {
  const std::string bin = KOTESSEL_BIN_DIR;
  for (const char* module : {"KoTessel.so", "KoFramework.so", "KoFrameworkCodec.so", "KoTesselResample.so"})
    EXPECT_FALSE(HasThreadLocalStorage(bin + "/" + module)) << module;
}

TEST(ModuleUnload, CreationBesideFreeingUnusedLibraries) {
  Watchdog watchdog(180);  // above the run's minute and the unload wait's
  kotest::TempDir dir;
  const std::string registry = dir.file("registry");
  {
    // Registered by a registry object that is gone before the test: nothing but COM keeps
    // the modules loaded.
    kotest::ServerRegistry reg;
    ASSERT_EQ(reg.RegisterAll(), S_OK);
    std::filesystem::copy_file(reg.file(), registry);
  }
  setenv("KOCOM_REGISTRY", registry.c_str(), 1);
  ASSERT_FALSE(Mapped("KoTessel.so"));
  ASSERT_FALSE(Mapped("KoFramework.so"));

  dvsynth::ClipOptions options;
  options.system = dvsynth::TvSystem::k625_50;
  options.picture = dvsynth::PictureKind::StillPattern;
  options.audio = dvsynth::AudioKind::Counter;
  const std::string clip = dir.file("clip.dv");
  ASSERT_TRUE(dvsynth::WriteClip(dvsynth::MakeClip(options, 10), clip));

  // Busy spells with quiet ones longer than the delay between them, so the modules are
  // unloaded and loaded again while creation resumes on every thread.
  const auto start = Clock::now();
  const auto end = start + 3s;
  // Past the three seconds only while no unload has been seen yet (a loaded machine may keep
  // a call running through every quiet spell), up to a minute.
  const auto last = start + 60s;
  auto quiet = [&] { return (Clock::now() - start) % 250ms > 190ms; };
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, creations{0}, unloads{0};

  std::thread freer([&] {
    bool wasMapped = false;
    while (!stop) {
      CoFreeUnusedLibrariesEx(kDelayMs, 0);
      const bool mapped = Mapped("KoTessel.so");
      if (wasMapped && !mapped) ++unloads;
      wasMapped = mapped;
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 rng(w);
      for (auto now = Clock::now(); now < end || (unloads == 0 && now < last); now = Clock::now()) {
        if (quiet()) {
          std::this_thread::sleep_for(1ms);
          continue;
        }
        if (w == 0) {
          ComPtr<IDVDemuxer> d;
          HRESULT hr = CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDemuxer, d.put_void());
          if (hr != S_OK || !d) ++failures;
          ++creations;
          continue;
        }
        ComPtr<ITessel> t;
        HRESULT hr = CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, t.put_void());
        ++creations;
        if (hr != S_OK || !t) {
          ++failures;
          continue;
        }
        if (t->OpenFile(Name(clip).get()) != S_OK) {
          ++failures;
          continue;
        }
        ComPtr<IUnknown> out;
        if (t->ReadAudio(std::uniform_int_distribution<int>(1, 20)(rng) * 2.0, out.put()) != S_OK || !out) ++failures;
      }
    });
  }
  for (auto& t : workers) t.join();
  stop = true;
  freer.join();

  EXPECT_EQ(failures, 0) << "of " << creations << " creations";
  EXPECT_GT(creations, 0);
  EXPECT_GT(unloads, 0) << "the quiet spells never let the server go: the test did not race unloading";
  // The threads are done: after the delay both servers go. The bound is far above what a
  // busy machine takes; it only turns a server that stays into a failure of its own.
  const auto deadline = Clock::now() + 60s;
  while ((Mapped("KoTessel.so") || Mapped("KoFramework.so")) && Clock::now() < deadline) {
    CoFreeUnusedLibrariesEx(kDelayMs, 0);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(Mapped("KoTessel.so"));
  EXPECT_FALSE(Mapped("KoFramework.so"));
  std::printf("%d creations, KoTessel.so unloaded %d times during the run\n", creations.load(), unloads.load());
}

}  // namespace
}  // namespace conctest
