// Queue of audio blocks (IKoAudioQueue): each pushed block is an 18-byte wave header and
// 16-bit PCM; the queue keeps a reference to it and reads its PCM when popping, so a pushed
// block must not be changed afterwards. PopSamples(n) cuts and joins exactly n samples per
// channel into one new block with the same header, or yields nothing (S_OK, null) while fewer
// are queued or n <= 0. A block whose format differs from the queued audio drops what is
// queued: the queue starts over from that block's format. A block that is not 16-bit integer
// PCM, or shorter than its header, is refused with E_INVALIDARG.
#pragma once

#include <mutex>

#include "PcmQueue.h"
#include "kocom/atl/Atl.h"
#include "kofw/KoFramework.h"

namespace kofw {

class KoAudioQueue : public kocom::atl::ComObjectRootMulti, public kocom::atl::DispatchNothingImpl<IKoAudioQueue> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(KoAudioQueue)
  KOCOM_INTERFACE_ENTRY(IKoAudioQueue)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IKoAudioQueue)
  KOCOM_END_INTERFACE_MAP()
  static HRESULT UpdateRegistry(bool reg);

  HRESULT STDMETHODCALLTYPE GetBlockCount(LONG* pBlocks) override;
  HRESULT STDMETHODCALLTYPE GetSampleRate(LONG* pRate) override;
  HRESULT STDMETHODCALLTYPE GetChannels(LONG* pChannels) override;
  HRESULT STDMETHODCALLTYPE GetDurationMs(DOUBLE* pDurationMs) override;
  HRESULT STDMETHODCALLTYPE GetSampleCount(LONG* pSamples) override;
  HRESULT STDMETHODCALLTYPE GetByteCount(LONG* pBytes) override;
  // The rest of the oldest block as a block of its own.
  HRESULT STDMETHODCALLTYPE PopBlock(IKoAudioData** ppBlock) override;
  HRESULT STDMETHODCALLTYPE Push(IKoAudioData* pBlock) override;
  HRESULT STDMETHODCALLTYPE PopSamples(LONG nSamples, IKoAudioData** ppBlock) override;
  HRESULT STDMETHODCALLTYPE Reset() override;

 private:
  HRESULT PopLocked(int64_t n, IKoAudioData** ppBlock);

  std::mutex mutex_;
  PcmQueue queue_;
};

}  // namespace kofw
