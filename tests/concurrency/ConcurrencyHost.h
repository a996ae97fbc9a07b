// What the concurrency tests share: the modules registered in a registry of the process, a
// watchdog that ends a deadlocked test with a failure, an IUnknown that holds its caller inside
// QueryInterface until the test lets it go, and checks on the audio blocks the objects hand out.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kocom/atl/BStr.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/kocom.h"
#include "kofw/KoFramework.h"
#include "kotessel/KoTessel.h"

namespace conctest {

using kocom::ComPtr;

// Registers KoFramework.so and KoTessel.so into a fresh registry once per process.
void RegisterModules();

// Fails the running test and ends the process when it is still alive after `seconds`: a call
// that never returns is a deadlock, which must show as a failure, not as a hung run.
class Watchdog {
 public:
  explicit Watchdog(int seconds);
  ~Watchdog();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// An object whose QueryInterface announces that it was entered and then waits until Release()
// of the gate; it answers no interface but IUnknown. Handed to a method that queries its
// argument, it keeps that method (and its object's lock) busy for as long as the test wants.
class Gate : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack

  void WaitEntered();
  void Open();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool entered_ = false, open_ = false;
  std::atomic<ULONG> refs_{1};
};

// One audio block as handed out, with its start sample worked out from its time.
struct AudioBlock {
  double time = 0, duration = 0;
  int64_t startSample = 0;
  std::vector<int16_t> pcm;  // interleaved stereo
};

// Reads a block: 18-byte header (PCM, stereo, `rate`, 16-bit), whole stereo samples, a duration
// of its own length and a start time on a sample boundary. Adds a failure and returns false when
// any of that does not hold.
bool ReadAudioBlock(IUnknown* block, int rate, AudioBlock* out);

// A DV frame as a media data object of the framework, with an optional time.
ComPtr<IKoMediaData> FrameSample(const uint8_t* data, size_t size, double timeMs = -1);

inline kocom::BStr Name(const std::string& path) { return kocom::BStr(std::u16string(path.begin(), path.end())); }

}  // namespace conctest
