#include "KoAudioFormat.h"

#include "ClassRegistration.h"
#include "WaveHeader.h"

namespace kofw {

LONG AudioFormatState::AvgBytesPerSec() const {
  if (audioBitRate) return audioBitRate / 8;
  return LONG(int64_t(blockAlign) * sampleRate);
}

HRESULT ReadAudioFormat(IKoAudioFormat* f, AudioFormatState* out) {
  AudioFormatState s;
  HRESULT hr = S_OK;
  auto keep = [&hr](HRESULT r) {
    if (FAILED(r) && SUCCEEDED(hr)) hr = r;
  };
  keep(f->GetFormatTag(&s.formatTag));
  keep(f->GetSampleRate(&s.sampleRate));
  keep(f->GetAudioBitRate(&s.audioBitRate));
  keep(f->GetChannels(&s.channels));
  keep(f->GetBitsPerSample(&s.bitsPerSample));
  keep(f->GetBlockAlign(&s.blockAlign));
  keep(f->GetParam27(&s.param27));
  if (SUCCEEDED(hr)) *out = s;
  return hr;
}

HRESULT KoAudioFormat::UpdateRegistry(bool reg) {
  return UpdateClassRegistry(reg, CLSID_KoAudioFormat, OLESTR("KoAudioFormat"));
}

AudioFormatState KoAudioFormat::State() {
  std::lock_guard lock(mutex_);
  return state_;
}

void KoAudioFormat::SetState(const AudioFormatState& s) {
  std::lock_guard lock(mutex_);
  state_ = s;
}

HRESULT KoAudioFormat::GetMediaType(LONG* pType) {
  if (!pType) return E_POINTER;
  *pType = KOFW_MEDIA_AUDIO_FORMAT;
  return S_OK;
}

HRESULT KoAudioFormat::Clone(IUnknown** ppCopy) {
  if (!ppCopy) return E_POINTER;
  *ppCopy = nullptr;
  return kocom::atl::CatchReturn(kocom::atl::kPlainErrors, [&] {
    kocom::atl::ComObject<KoAudioFormat>* copy = nullptr;
    HRESULT hr = kocom::atl::ComObject<KoAudioFormat>::Create(&copy);
    if (FAILED(hr)) return hr;
    auto owned = kocom::ComPtr<IUnknown>::attach(copy->GetUnknown());
    copy->SetState(State());
    *ppCopy = owned.detach();
    return S_OK;
  });
}

HRESULT KoAudioFormat::CopyFrom(IUnknown* pSource) {
  if (!pSource) return E_POINTER;
  kocom::ComPtr<IKoAudioFormat> src;
  if (FAILED(pSource->QueryInterface(IID_IKoAudioFormat, src.put_void())) || !src) return E_INVALIDARG;
  AudioFormatState s;
  HRESULT hr = ReadAudioFormat(src.get(), &s);
  if (SUCCEEDED(hr)) SetState(s);
  return hr;
}

HRESULT KoAudioFormat::IsEqual(IUnknown* pOther, VARIANT_BOOL* pEqual) {
  if (!pEqual) return E_POINTER;
  *pEqual = VARIANT_FALSE;
  if (!pOther) return S_OK;
  kocom::ComPtr<IKoAudioFormat> other;
  if (FAILED(pOther->QueryInterface(IID_IKoAudioFormat, other.put_void())) || !other) return S_OK;
  AudioFormatState s;
  if (SUCCEEDED(ReadAudioFormat(other.get(), &s)) && s == State()) *pEqual = VARIANT_TRUE;
  return S_OK;
}

HRESULT KoAudioFormat::GetWaveFormat(BYTE* pHeader18) {
  if (!pHeader18) return E_POINTER;
  AudioFormatState s = State();
  WaveFormat w;
  w.formatTag = uint16_t(s.formatTag);
  w.channels = uint16_t(s.channels);
  w.sampleRate = uint32_t(s.sampleRate);
  w.avgBytesPerSec = uint32_t(s.AvgBytesPerSec());
  w.blockAlign = uint16_t(s.blockAlign);
  w.bitsPerSample = uint16_t(s.bitsPerSample);
  w.extraSize = uint16_t(s.param27);
  WriteWaveHeader(w, pHeader18);
  return S_OK;
}

HRESULT KoAudioFormat::SetWaveFormat(const BYTE* pHeader18) {
  if (!pHeader18) return E_POINTER;
  WaveFormat w = ReadWaveHeader(pHeader18);
  AudioFormatState s;
  s.formatTag = w.formatTag;
  s.channels = w.channels;
  s.sampleRate = LONG(w.sampleRate);
  s.audioBitRate = LONG(uint64_t(w.avgBytesPerSec) * 8 > 0x7FFFFFFF ? 0 : w.avgBytesPerSec * 8);
  s.blockAlign = w.blockAlign;
  s.bitsPerSample = w.bitsPerSample;
  s.param27 = w.extraSize;
  SetState(s);
  return S_OK;
}

HRESULT KoAudioFormat::GetAvgBytesPerSec(LONG* pBytes) {
  if (!pBytes) return E_POINTER;
  *pBytes = State().AvgBytesPerSec();
  return S_OK;
}

}  // namespace kofw
