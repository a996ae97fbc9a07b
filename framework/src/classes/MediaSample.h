// The working part of the media sample classes (KoMediaData, KoAudioData): a pooled buffer
// with capacity and data size, media type, times and flags. IKoMediaSample, IKoMediaData and
// IKoAudioData have one layout, so one table answers all three.
//
// Allocate(n) makes the capacity at least n (never less than it was), keeps the first
// min(size, n) bytes and sets the data size to n; a negative n fails with E_INVALIDARG.
// SetSize beyond the capacity, or negative, is refused with E_INVALIDARG and the size kept.
// GetBuffer before any Allocate yields null and E_FAIL. Clone(0) copies the attributes with an
// empty buffer, Clone(non-zero) the data too. A time or duration is valid from its setter until
// ResetTimes. Param28 and Param31 are stored and returned: Param28 marks a sample as a key
// frame (1; every DV frame is one), Param31 the audio stream index (0).
#pragma once

#include <mutex>

#include "BufferPool.h"
#include "kocom/atl/CatchReturn.h"
#include "kocom/atl/Atl.h"
#include "kofw/KoFramework.h"

namespace kofw {

struct SampleAttributes {
  LONG mediaType = 0;
  SHORT discontinuity = 0;
  bool timeValid = false;
  DOUBLE timeMs = 0.0;
  bool durationValid = false;
  DOUBLE durationMs = 0.0;
  ULONG fourCC = 0;
  LONG width = 0;
  LONG height = 0;
  LONG param28 = 0;
  LONG param31 = 0;
};

class MediaSample : public kocom::atl::ComObjectRootMulti, public kocom::atl::DispatchNothingImpl<IKoMediaData> {
 public:
  // For the module's own producers: direct access without going through the table.
  SampleAttributes Attributes();
  void SetAttributes(const SampleAttributes& a);
  // Capacity at least `bytes` and data size `bytes`; the buffer's address. Throws bad_alloc.
  uint8_t* Resize(size_t bytes);

  HRESULT STDMETHODCALLTYPE GetMediaType(LONG* pType) override;
  HRESULT STDMETHODCALLTYPE Clone(LONG withData, IUnknown** ppCopy) override;
  HRESULT STDMETHODCALLTYPE Allocate(LONG bytes) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** ppBuffer) override;
  HRESULT STDMETHODCALLTYPE GetCapacity(LONG* pBytes) override;
  HRESULT STDMETHODCALLTYPE GetSize(LONG* pBytes) override;
  HRESULT STDMETHODCALLTYPE SetSize(LONG bytes) override;
  HRESULT STDMETHODCALLTYPE GetDiscontinuity(SHORT* pFlag) override;
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(SHORT flag) override;
  HRESULT STDMETHODCALLTYPE GetTimeValid(SHORT* pValid) override;
  HRESULT STDMETHODCALLTYPE GetTime(DOUBLE* pTimeMs) override;
  HRESULT STDMETHODCALLTYPE SetTime(DOUBLE timeMs) override;
  HRESULT STDMETHODCALLTYPE GetDurationValid(SHORT* pValid) override;
  HRESULT STDMETHODCALLTYPE GetDuration(DOUBLE* pDurationMs) override;
  HRESULT STDMETHODCALLTYPE SetDuration(DOUBLE durationMs) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(LONG type) override;
  HRESULT STDMETHODCALLTYPE ResetTimes() override;
  HRESULT STDMETHODCALLTYPE GetFourCC(ULONG* pFourCC) override;
  HRESULT STDMETHODCALLTYPE SetFourCC(ULONG fourCC) override;
  HRESULT STDMETHODCALLTYPE GetPictureSize(LONG* pWidth, LONG* pHeight) override;
  HRESULT STDMETHODCALLTYPE GetParam28(LONG* pValue) override;
  HRESULT STDMETHODCALLTYPE SetParam28(LONG value) override;
  HRESULT STDMETHODCALLTYPE SetPictureSize(LONG width, LONG height) override;
  HRESULT STDMETHODCALLTYPE GetParam31(LONG* pValue) override;
  HRESULT STDMETHODCALLTYPE SetParam31(LONG value) override;

 protected:
  explicit MediaSample(LONG mediaType);
  ~MediaSample() = default;
  // A new empty sample of the same class, one reference held by *out.
  virtual HRESULT CreateSibling(MediaSample** impl, kocom::ComPtr<IUnknown>* out) = 0;

 private:
  std::mutex mutex_;
  SampleAttributes attr_;
  PooledBuffer buffer_;
  size_t size_ = 0;
};

// Makes a sample of class T (KoMediaData or KoAudioData) for the module's own use.
template <class T>
HRESULT CreateSample(T** impl, kocom::ComPtr<IUnknown>* out) {
  kocom::atl::ComObject<T>* p = nullptr;
  HRESULT hr = kocom::atl::ComObject<T>::Create(&p);
  if (FAILED(hr)) return hr;
  *out = kocom::ComPtr<IUnknown>::attach(p->GetUnknown());
  *impl = p;
  return S_OK;
}

}  // namespace kofw
