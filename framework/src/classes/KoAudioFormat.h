// The host's audio stream description (IKoAudioFormat). A fresh format describes nothing:
// every number is 0. Param27 is the extra size of the wave header (the bytes that would follow
// its 18), 0 for PCM. The average byte rate is the bit rate / 8 once a bit rate is set, else
// block alignment x sample rate.
#pragma once

#include <mutex>

#include "kocom/atl/CatchReturn.h"
#include "kocom/atl/Atl.h"
#include "kofw/KoFramework.h"

namespace kofw {

struct AudioFormatState {
  LONG formatTag = 0;
  LONG sampleRate = 0;
  LONG audioBitRate = 0;
  LONG channels = 0;
  LONG bitsPerSample = 0;
  LONG blockAlign = 0;
  LONG param27 = 0;

  bool operator==(const AudioFormatState&) const = default;
  LONG AvgBytesPerSec() const;
};

HRESULT ReadAudioFormat(IKoAudioFormat* format, AudioFormatState* out);

class KoAudioFormat : public kocom::atl::ComObjectRootMulti, public kocom::atl::DispatchNothingImpl<IKoAudioFormat> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(KoAudioFormat)
  KOCOM_INTERFACE_ENTRY(IKoAudioFormat)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IKoAudioFormat)
  KOCOM_END_INTERFACE_MAP()
  static HRESULT UpdateRegistry(bool reg);

  AudioFormatState State();
  void SetState(const AudioFormatState& s);

  HRESULT STDMETHODCALLTYPE GetMediaType(LONG* pType) override;
  HRESULT STDMETHODCALLTYPE Clone(IUnknown** ppCopy) override;
  HRESULT STDMETHODCALLTYPE CopyFrom(IUnknown* pSource) override;
  HRESULT STDMETHODCALLTYPE IsEqual(IUnknown* pOther, VARIANT_BOOL* pEqual) override;
  HRESULT STDMETHODCALLTYPE GetWaveFormat(BYTE* pHeader18) override;
  HRESULT STDMETHODCALLTYPE SetWaveFormat(const BYTE* pHeader18) override;
  HRESULT STDMETHODCALLTYPE GetFormatTag(LONG* p) override { return Get(p, &AudioFormatState::formatTag); }
  HRESULT STDMETHODCALLTYPE SetFormatTag(LONG v) override { return Set(&AudioFormatState::formatTag, v); }
  HRESULT STDMETHODCALLTYPE GetSampleRate(LONG* p) override { return Get(p, &AudioFormatState::sampleRate); }
  HRESULT STDMETHODCALLTYPE SetSampleRate(LONG v) override { return Set(&AudioFormatState::sampleRate, v); }
  HRESULT STDMETHODCALLTYPE GetAudioBitRate(LONG* p) override { return Get(p, &AudioFormatState::audioBitRate); }
  HRESULT STDMETHODCALLTYPE SetAudioBitRate(LONG v) override { return Set(&AudioFormatState::audioBitRate, v); }
  HRESULT STDMETHODCALLTYPE GetChannels(LONG* p) override { return Get(p, &AudioFormatState::channels); }
  HRESULT STDMETHODCALLTYPE SetChannels(LONG v) override { return Set(&AudioFormatState::channels, v); }
  HRESULT STDMETHODCALLTYPE GetBitsPerSample(LONG* p) override { return Get(p, &AudioFormatState::bitsPerSample); }
  HRESULT STDMETHODCALLTYPE SetBitsPerSample(LONG v) override { return Set(&AudioFormatState::bitsPerSample, v); }
  HRESULT STDMETHODCALLTYPE GetBlockAlign(LONG* p) override { return Get(p, &AudioFormatState::blockAlign); }
  HRESULT STDMETHODCALLTYPE SetBlockAlign(LONG v) override { return Set(&AudioFormatState::blockAlign, v); }
  HRESULT STDMETHODCALLTYPE GetAvgBytesPerSec(LONG* pBytes) override;
  HRESULT STDMETHODCALLTYPE GetParam27(LONG* p) override { return Get(p, &AudioFormatState::param27); }
  HRESULT STDMETHODCALLTYPE SetParam27(LONG v) override { return Set(&AudioFormatState::param27, v); }

 private:
  HRESULT Get(LONG* p, LONG AudioFormatState::*field) {
    if (!p) return E_POINTER;
    std::lock_guard lock(mutex_);
    *p = state_.*field;
    return S_OK;
  }
  HRESULT Set(LONG AudioFormatState::*field, LONG v) {
    std::lock_guard lock(mutex_);
    state_.*field = v;
    return S_OK;
  }

  std::mutex mutex_;
  AudioFormatState state_;
};

}  // namespace kofw
