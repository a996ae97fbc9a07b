// The audio converter (IKoAudioConverter). Param7 is the resynchronisation window in
// milliseconds a seek asks for (20); it is stored and returned. Starts at 0.
#pragma once

#include <atomic>

#include "kocom/atl/Atl.h"
#include "kofw/KoFramework.h"

namespace kofw {

class KoAudioConverter : public kocom::atl::ComObjectRootMulti,
                         public kocom::atl::DispatchNothingImpl<IKoAudioConverter> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(KoAudioConverter)
  KOCOM_INTERFACE_ENTRY(IKoAudioConverter)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IKoAudioConverter)
  KOCOM_END_INTERFACE_MAP()
  static HRESULT UpdateRegistry(bool reg);

  HRESULT STDMETHODCALLTYPE SetParam7(LONG value) override;
  HRESULT STDMETHODCALLTYPE GetParam7(LONG* pValue) override;

 private:
  std::atomic<LONG> param7_{0};
};

}  // namespace kofw
