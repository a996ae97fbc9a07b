// ISupportErrorInfo for a class whose error information always names its default interface.
#pragma once

#include "kocom/oaidl.h"

namespace kotessel::shell {

// S_OK for the default interface only; S_FALSE for everything else, the framework template
// interfaces the default one derives from included.
inline HRESULT InterfaceSupportsErrorInfoFor(REFIID riid, REFIID defaultIid) noexcept {
  return riid == defaultIid ? S_OK : S_FALSE;
}

template <const IID* DefaultIid>
class SupportErrorInfoImpl : public ISupportErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return InterfaceSupportsErrorInfoFor(riid, *DefaultIid);
  }
};

}  // namespace kotessel::shell
