// The working part of both video format classes. A fresh format describes nothing: every
// number is 0 (frame rate 0.0) until set. Param24 holds the fields per frame (2 for interlaced
// DV), Param31 the compressed format code (260 for DV25, the code the frame converter takes in
// SetParam9); both are stored and returned, nothing else reads them.
#pragma once

#include <mutex>

#include "kocom/atl/CatchReturn.h"
#include "kocom/atl/Atl.h"
#include "kofw/KoFramework.h"

namespace kofw {

struct VideoFormatState {
  LONG bitsPerPixel = 0;
  ULONG fourCC = 0;
  LONG bitRate = 0;
  DOUBLE frameRate = 0.0;
  LONG width = 0;
  LONG height = 0;
  LONG param24 = 0;
  LONG aspectX = 0;
  LONG aspectY = 0;
  LONG param31 = 0;

  bool operator==(const VideoFormatState&) const = default;
};

// Reads any video format through its interface (it may come from another module).
HRESULT ReadVideoFormat(IKoVideoFormat* format, VideoFormatState* out);

template <class Self, class Iface>
class VideoFormatImpl : public kocom::atl::ComObjectRootMulti, public kocom::atl::DispatchNothingImpl<Iface> {
 public:
  VideoFormatState State() {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void SetState(const VideoFormatState& s) {
    std::lock_guard lock(mutex_);
    state_ = s;
  }

  HRESULT STDMETHODCALLTYPE GetMediaType(LONG* pType) override { return Out(pType, LONG(KOFW_MEDIA_VIDEO_FORMAT)); }

  HRESULT STDMETHODCALLTYPE Clone(IUnknown** ppCopy) override {
    if (!ppCopy) return E_POINTER;
    *ppCopy = nullptr;
    return kocom::atl::CatchReturn(kocom::atl::kPlainErrors, [&] {
      kocom::atl::ComObject<Self>* copy = nullptr;
      HRESULT hr = kocom::atl::ComObject<Self>::Create(&copy);
      if (FAILED(hr)) return hr;
      auto owned = kocom::ComPtr<IUnknown>::attach(copy->GetUnknown());
      copy->SetState(State());
      *ppCopy = owned.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE CopyFrom(IUnknown* pSource) override {
    if (!pSource) return E_POINTER;
    kocom::ComPtr<IKoVideoFormat> src;
    if (FAILED(pSource->QueryInterface(IID_IKoVideoFormat, src.put_void())) || !src) return E_INVALIDARG;
    VideoFormatState s;
    HRESULT hr = ReadVideoFormat(src.get(), &s);
    if (SUCCEEDED(hr)) SetState(s);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE IsEqual(IUnknown* pOther, VARIANT_BOOL* pEqual) override {
    if (!pEqual) return E_POINTER;
    *pEqual = VARIANT_FALSE;
    if (!pOther) return S_OK;
    kocom::ComPtr<IKoVideoFormat> other;
    if (FAILED(pOther->QueryInterface(IID_IKoVideoFormat, other.put_void())) || !other) return S_OK;
    VideoFormatState s;
    if (SUCCEEDED(ReadVideoFormat(other.get(), &s)) && s == State()) *pEqual = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetBitsPerPixel(LONG* p) override { return Get(p, &VideoFormatState::bitsPerPixel); }
  HRESULT STDMETHODCALLTYPE SetBitsPerPixel(LONG v) override { return Set(&VideoFormatState::bitsPerPixel, v); }
  HRESULT STDMETHODCALLTYPE GetFourCC(ULONG* p) override { return Get(p, &VideoFormatState::fourCC); }
  HRESULT STDMETHODCALLTYPE SetFourCC(ULONG v) override { return Set(&VideoFormatState::fourCC, v); }
  HRESULT STDMETHODCALLTYPE GetBitRate(LONG* p) override { return Get(p, &VideoFormatState::bitRate); }
  HRESULT STDMETHODCALLTYPE SetBitRate(LONG v) override { return Set(&VideoFormatState::bitRate, v); }
  HRESULT STDMETHODCALLTYPE GetFrameRate(DOUBLE* p) override { return Get(p, &VideoFormatState::frameRate); }
  HRESULT STDMETHODCALLTYPE SetFrameRate(DOUBLE v) override { return Set(&VideoFormatState::frameRate, v); }
  HRESULT STDMETHODCALLTYPE GetWidth(LONG* p) override { return Get(p, &VideoFormatState::width); }
  HRESULT STDMETHODCALLTYPE SetWidth(LONG v) override { return Set(&VideoFormatState::width, v); }
  HRESULT STDMETHODCALLTYPE GetHeight(LONG* p) override { return Get(p, &VideoFormatState::height); }
  HRESULT STDMETHODCALLTYPE SetHeight(LONG v) override { return Set(&VideoFormatState::height, v); }
  HRESULT STDMETHODCALLTYPE GetParam24(LONG* p) override { return Get(p, &VideoFormatState::param24); }
  HRESULT STDMETHODCALLTYPE SetParam24(LONG v) override { return Set(&VideoFormatState::param24, v); }
  HRESULT STDMETHODCALLTYPE GetAspectX(LONG* p) override { return Get(p, &VideoFormatState::aspectX); }
  HRESULT STDMETHODCALLTYPE SetAspectX(LONG v) override { return Set(&VideoFormatState::aspectX, v); }
  HRESULT STDMETHODCALLTYPE GetAspectY(LONG* p) override { return Get(p, &VideoFormatState::aspectY); }
  HRESULT STDMETHODCALLTYPE SetAspectY(LONG v) override { return Set(&VideoFormatState::aspectY, v); }
  // Bytes of one uncompressed picture; 0 while width, height or bits per pixel is unset.
  HRESULT STDMETHODCALLTYPE GetImageSize(LONG* pBytes) override {
    VideoFormatState s = State();
    long long bytes = 0;
    if (s.width > 0 && s.height > 0 && s.bitsPerPixel > 0) bytes = (long long)s.width * s.height * s.bitsPerPixel / 8;
    return Out(pBytes, LONG(bytes > 0x7FFFFFFF ? 0 : bytes));
  }
  HRESULT STDMETHODCALLTYPE GetParam31(LONG* p) override { return Get(p, &VideoFormatState::param31); }
  HRESULT STDMETHODCALLTYPE SetParam31(LONG v) override { return Set(&VideoFormatState::param31, v); }

 protected:
  template <class T>
  static HRESULT Out(T* p, T v) {
    if (!p) return E_POINTER;
    *p = v;
    return S_OK;
  }
  template <class T>
  HRESULT Get(T* p, T VideoFormatState::*field) {
    if (!p) return E_POINTER;
    std::lock_guard lock(mutex_);
    *p = state_.*field;
    return S_OK;
  }
  template <class T>
  HRESULT Set(T VideoFormatState::*field, T v) {
    std::lock_guard lock(mutex_);
    state_.*field = v;
    return S_OK;
  }

 private:
  std::mutex mutex_;
  VideoFormatState state_;
};

}  // namespace kofw
