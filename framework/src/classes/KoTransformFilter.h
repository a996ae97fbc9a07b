// The frame converter's transform filter (IKoTransformFilter). Param11 is the mask of
// processing stages to run (-1: all); it is stored and returned. Enabled starts true.
#pragma once

#include <mutex>

#include "kocom/atl/Atl.h"
#include "kofw/KoFramework.h"

namespace kofw {

class KoTransformFilter : public kocom::atl::ComObjectRootMulti,
                          public kocom::atl::DispatchNothingImpl<IKoTransformFilter> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(KoTransformFilter)
  KOCOM_INTERFACE_ENTRY(IKoTransformFilter)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IKoTransformFilter)
  KOCOM_END_INTERFACE_MAP()
  static HRESULT UpdateRegistry(bool reg);

  HRESULT STDMETHODCALLTYPE GetName(BSTR* pName) override;
  HRESULT STDMETHODCALLTYPE GetEnabled(VARIANT_BOOL* pEnabled) override;
  HRESULT STDMETHODCALLTYPE SetEnabled(VARIANT_BOOL enabled) override;
  HRESULT STDMETHODCALLTYPE GetParam11(LONG* pValue) override;
  HRESULT STDMETHODCALLTYPE SetParam11(LONG value) override;

 private:
  std::mutex mutex_;
  VARIANT_BOOL enabled_ = VARIANT_TRUE;
  LONG param11_ = 0;
};

}  // namespace kofw
