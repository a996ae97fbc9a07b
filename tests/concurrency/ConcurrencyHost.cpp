#include "ConcurrencyHost.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ModuleReleaseCheck.h"
#include "ServerRegistry.h"

namespace conctest {

static const bool kReleaseChecked = kotest::CheckModulesReleasedAfterEachTest();

// The process registry keeps the modules loaded between the suites.
void RegisterModules() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  if (FAILED(kotest::ProcessRegistry().RegisterAll())) {
    std::fprintf(stderr, "cannot register the modules\n");
    std::abort();
  }
}

Watchdog::Watchdog(int seconds) {
  const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
  thread_ = std::thread([this, seconds, test] {
    std::unique_lock<std::mutex> g(lock_);
    if (!cv_.wait_for(g, std::chrono::seconds(seconds), [this] { return done_; })) {
      std::fprintf(stderr, "%s: still running after %d s: deadlock\n", test.c_str(), seconds);
      std::fflush(stderr);
      std::_Exit(3);
    }
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> g(lock_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

HRESULT Gate::QueryInterface(REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (riid == IID_IUnknown) {
    *ppv = this;
    AddRef();
    return S_OK;
  }
  std::unique_lock<std::mutex> g(lock_);
  entered_ = true;
  cv_.notify_all();
  cv_.wait(g, [this] { return open_; });
  return E_NOINTERFACE;
}

void Gate::WaitEntered() {
  std::unique_lock<std::mutex> g(lock_);
  cv_.wait(g, [this] { return entered_; });
}

void Gate::Open() {
  std::lock_guard<std::mutex> g(lock_);
  open_ = true;
  cv_.notify_all();
}

bool ReadAudioBlock(IUnknown* block, int rate, AudioBlock* out) {
  ComPtr<IKoAudioData> audio;
  if (block == nullptr || FAILED(block->QueryInterface(IID_IKoAudioData, audio.put_void())) || !audio) {
    ADD_FAILURE() << "an audio block that is not IKoAudioData";
    return false;
  }
  BYTE* buf = nullptr;
  LONG size = 0;
  audio->GetBuffer(&buf);
  audio->GetSize(&size);
  if (buf == nullptr || size < 18 || (size - 18) % 4 != 0) {
    ADD_FAILURE() << "block of " << size << " bytes is not a header and whole stereo samples";
    return false;
  }
  uint16_t tag, channels, align, bits;
  uint32_t hdrRate;
  std::memcpy(&tag, buf, 2);
  std::memcpy(&channels, buf + 2, 2);
  std::memcpy(&hdrRate, buf + 4, 4);
  std::memcpy(&align, buf + 12, 2);
  std::memcpy(&bits, buf + 14, 2);
  if (tag != 1 || channels != 2 || hdrRate != static_cast<uint32_t>(rate) || align != 4 || bits != 16) {
    ADD_FAILURE() << "torn audio header: tag " << tag << " channels " << channels << " rate " << hdrRate;
    return false;
  }
  const int64_t samples = (size - 18) / 4;
  audio->GetTime(&out->time);
  audio->GetDuration(&out->duration);
  const double expected = samples * 1000.0 / rate;
  if (std::fabs(out->duration - expected) > 1e-6) {
    ADD_FAILURE() << "block of " << samples << " samples lasts " << out->duration << " ms, not " << expected;
    return false;
  }
  const double start = out->time * rate / 1000.0;
  out->startSample = std::llround(start);
  if (std::fabs(start - out->startSample) > 1e-3) {
    ADD_FAILURE() << "block time " << out->time << " ms is not on a sample boundary";
    return false;
  }
  out->pcm.resize(samples * 2);
  std::memcpy(out->pcm.data(), buf + 18, samples * 4);
  return true;
}

ComPtr<IKoMediaData> FrameSample(const uint8_t* data, size_t size, double timeMs) {
  ComPtr<IKoMediaData> sample;
  if (FAILED(CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, IID_IKoMediaData, sample.put_void())) ||
      !sample)
    return {};
  sample->Allocate(static_cast<LONG>(size > 144000 ? size : 144000));
  BYTE* buf = nullptr;
  sample->GetBuffer(&buf);
  std::memcpy(buf, data, size);
  sample->SetSize(static_cast<LONG>(size));
  sample->SetMediaType(202);
  if (timeMs >= 0) {
    sample->SetTime(timeMs);
    sample->SetDuration(40.0);
  }
  return sample;
}

}  // namespace conctest
