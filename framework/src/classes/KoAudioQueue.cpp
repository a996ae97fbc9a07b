#include "KoAudioQueue.h"

#include <memory>

#include "ClassRegistration.h"
#include "kocom/atl/CatchReturn.h"
#include "KoAudioData.h"

namespace kofw {

HRESULT KoAudioQueue::UpdateRegistry(bool reg) {
  return UpdateClassRegistry(reg, CLSID_KoAudioQueue, OLESTR("KoAudioQueue"));
}

namespace {
template <class T>
HRESULT Out(T* p, T v) {
  if (!p) return E_POINTER;
  *p = v;
  return S_OK;
}
LONG Clamp32(int64_t v) { return LONG(v > 0x7FFFFFFF ? 0x7FFFFFFF : v); }
}  // namespace

HRESULT KoAudioQueue::GetBlockCount(LONG* pBlocks) {
  std::lock_guard lock(mutex_);
  return Out(pBlocks, Clamp32(int64_t(queue_.blockCount())));
}

HRESULT KoAudioQueue::GetSampleRate(LONG* pRate) {
  std::lock_guard lock(mutex_);
  return Out(pRate, queue_.blockCount() ? LONG(queue_.format().sampleRate) : 0);
}

HRESULT KoAudioQueue::GetChannels(LONG* pChannels) {
  std::lock_guard lock(mutex_);
  return Out(pChannels, queue_.blockCount() ? LONG(queue_.format().channels) : 0);
}

HRESULT KoAudioQueue::GetDurationMs(DOUBLE* pDurationMs) {
  std::lock_guard lock(mutex_);
  double ms = queue_.blockCount() ? double(queue_.sampleCount()) * 1000.0 / queue_.format().sampleRate : 0.0;
  return Out(pDurationMs, ms);
}

HRESULT KoAudioQueue::GetSampleCount(LONG* pSamples) {
  std::lock_guard lock(mutex_);
  return Out(pSamples, Clamp32(queue_.sampleCount()));
}

HRESULT KoAudioQueue::GetByteCount(LONG* pBytes) {
  std::lock_guard lock(mutex_);
  return Out(pBytes, Clamp32(int64_t(queue_.byteCount())));
}

HRESULT KoAudioQueue::Push(IKoAudioData* pBlock) {
  if (!pBlock) return E_POINTER;
  return kocom::atl::CatchReturn(kocom::atl::kPlainErrors, [&] {
    BYTE* data = nullptr;
    LONG size = 0;
    if (FAILED(pBlock->GetBuffer(&data)) || !data || FAILED(pBlock->GetSize(&size)) || size < LONG(kWaveHeaderSize))
      return E_INVALIDARG;
    WaveFormat format = ReadWaveHeader(data);
    const size_t pcmStart = kWaveHeaderSize + format.extraSize;
    if (!IsCuttablePcm(format) || size_t(size) < pcmStart) return E_INVALIDARG;
    format.extraSize = 0;  // the PCM is what the queue hands on; extra bytes stay behind

    PcmQueue::Block block;
    block.owner = std::make_shared<kocom::ComPtr<IKoAudioData>>(pBlock);
    block.pcm = data + pcmStart;
    block.bytes = size_t(size) - pcmStart;
    SHORT valid = 0, disc = 0;
    double t = 0.0;
    if (SUCCEEDED(pBlock->GetTimeValid(&valid)) && valid && SUCCEEDED(pBlock->GetTime(&t))) {
      block.timeValid = true;
      block.timeMs = t;
    }
    if (SUCCEEDED(pBlock->GetDiscontinuity(&disc))) block.discontinuity = disc != 0;

    std::lock_guard lock(mutex_);
    return queue_.Push(format, std::move(block)) ? S_OK : E_INVALIDARG;
  });
}

HRESULT KoAudioQueue::PopLocked(int64_t n, IKoAudioData** ppBlock) {
  if (n <= 0 || n > queue_.sampleCount()) return S_OK;
  const WaveFormat format = queue_.format();
  KoAudioData* block = nullptr;
  kocom::ComPtr<IUnknown> owned;
  HRESULT hr = CreateSample(&block, &owned);
  if (FAILED(hr)) return hr;
  uint8_t* out = block->Resize(kWaveHeaderSize + size_t(n) * format.blockAlign);
  WriteWaveHeader(format, out);
  PcmQueue::Front front;
  queue_.Pop(n, out + kWaveHeaderSize, &front);
  SampleAttributes a = block->Attributes();
  a.discontinuity = front.discontinuity ? -1 : 0;
  a.timeValid = front.timeValid;
  a.timeMs = front.timeValid ? front.timeMs : 0.0;
  a.durationValid = true;
  a.durationMs = double(n) * 1000.0 / format.sampleRate;
  block->SetAttributes(a);
  return owned->QueryInterface(IID_IKoAudioData, reinterpret_cast<void**>(ppBlock));
}

HRESULT KoAudioQueue::PopSamples(LONG nSamples, IKoAudioData** ppBlock) {
  if (!ppBlock) return E_POINTER;
  *ppBlock = nullptr;
  return kocom::atl::CatchReturn(kocom::atl::kPlainErrors, [&] {
    std::lock_guard lock(mutex_);
    return PopLocked(nSamples, ppBlock);
  });
}

HRESULT KoAudioQueue::PopBlock(IKoAudioData** ppBlock) {
  if (!ppBlock) return E_POINTER;
  *ppBlock = nullptr;
  return kocom::atl::CatchReturn(kocom::atl::kPlainErrors, [&] {
    std::lock_guard lock(mutex_);
    return PopLocked(queue_.frontSamples(), ppBlock);
  });
}

HRESULT KoAudioQueue::Reset() {
  std::lock_guard lock(mutex_);
  queue_.Reset();
  return S_OK;
}

}  // namespace kofw
