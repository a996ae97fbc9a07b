// A media sample made as an audio block (101) until told otherwise.
// Answers IKoMediaSample, IKoMediaData and IKoAudioData (one layout, one table).
#pragma once

#include "MediaSample.h"

namespace kofw {

class KoAudioData : public MediaSample {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(KoAudioData)
  KOCOM_INTERFACE_ENTRY_IID(IID_IKoAudioData, IKoMediaData)
  KOCOM_INTERFACE_ENTRY(IKoMediaSample)
  KOCOM_INTERFACE_ENTRY_IID(IID_IKoMediaData, IKoMediaData)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IKoMediaData)
  KOCOM_END_INTERFACE_MAP()
  static HRESULT UpdateRegistry(bool reg);

 protected:
  KoAudioData() : MediaSample(KOFW_MEDIA_AUDIO) {}
  HRESULT CreateSibling(MediaSample** impl, kocom::ComPtr<IUnknown>* out) override;
};

}  // namespace kofw
