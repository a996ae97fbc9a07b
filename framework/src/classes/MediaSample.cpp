#include "MediaSample.h"

#include <cstring>

namespace kofw {

MediaSample::MediaSample(LONG mediaType) { attr_.mediaType = mediaType; }

SampleAttributes MediaSample::Attributes() {
  std::lock_guard lock(mutex_);
  return attr_;
}

void MediaSample::SetAttributes(const SampleAttributes& a) {
  std::lock_guard lock(mutex_);
  attr_ = a;
}

uint8_t* MediaSample::Resize(size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!buffer_.data() || bytes > buffer_.capacity()) {
    PooledBuffer bigger(BufferPool::Shared(), bytes);
    if (size_) std::memcpy(bigger.data(), buffer_.data(), size_ < bytes ? size_ : bytes);
    buffer_ = std::move(bigger);
  }
  size_ = bytes;
  return buffer_.data();
}

HRESULT MediaSample::GetMediaType(LONG* pType) {
  if (!pType) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pType = attr_.mediaType;
  return S_OK;
}

HRESULT MediaSample::Clone(LONG withData, IUnknown** ppCopy) {
  if (!ppCopy) return E_POINTER;
  *ppCopy = nullptr;
  return kocom::atl::CatchReturn(kocom::atl::kPlainErrors, [&] {
    MediaSample* copy = nullptr;
    kocom::ComPtr<IUnknown> owned;
    HRESULT hr = CreateSibling(&copy, &owned);
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    copy->SetAttributes(attr_);
    if (withData && buffer_.data()) std::memcpy(copy->Resize(size_), buffer_.data(), size_);
    *ppCopy = owned.detach();
    return S_OK;
  });
}

HRESULT MediaSample::Allocate(LONG bytes) {
  if (bytes < 0) return E_INVALIDARG;
  return kocom::atl::CatchReturn(kocom::atl::kPlainErrors, [&] {
    Resize(size_t(bytes));
    return S_OK;
  });
}

HRESULT MediaSample::GetBuffer(BYTE** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  std::lock_guard lock(mutex_);
  *ppBuffer = buffer_.data();
  return buffer_.data() ? S_OK : E_FAIL;
}

HRESULT MediaSample::GetCapacity(LONG* pBytes) {
  if (!pBytes) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pBytes = LONG(buffer_.capacity() > 0x7FFFFFFF ? 0x7FFFFFFF : buffer_.capacity());
  return S_OK;
}

HRESULT MediaSample::GetSize(LONG* pBytes) {
  if (!pBytes) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pBytes = LONG(size_);
  return S_OK;
}

HRESULT MediaSample::SetSize(LONG bytes) {
  std::lock_guard lock(mutex_);
  if (bytes < 0 || size_t(bytes) > buffer_.capacity()) return E_INVALIDARG;
  size_ = size_t(bytes);
  return S_OK;
}

HRESULT MediaSample::GetDiscontinuity(SHORT* pFlag) {
  if (!pFlag) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pFlag = attr_.discontinuity;
  return S_OK;
}

HRESULT MediaSample::SetDiscontinuity(SHORT flag) {
  std::lock_guard lock(mutex_);
  attr_.discontinuity = flag;
  return S_OK;
}

HRESULT MediaSample::GetTimeValid(SHORT* pValid) {
  if (!pValid) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pValid = attr_.timeValid ? -1 : 0;
  return S_OK;
}

HRESULT MediaSample::GetTime(DOUBLE* pTimeMs) {
  if (!pTimeMs) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pTimeMs = attr_.timeMs;
  return S_OK;
}

HRESULT MediaSample::SetTime(DOUBLE timeMs) {
  std::lock_guard lock(mutex_);
  attr_.timeMs = timeMs;
  attr_.timeValid = true;
  return S_OK;
}

HRESULT MediaSample::GetDurationValid(SHORT* pValid) {
  if (!pValid) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pValid = attr_.durationValid ? -1 : 0;
  return S_OK;
}

HRESULT MediaSample::GetDuration(DOUBLE* pDurationMs) {
  if (!pDurationMs) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pDurationMs = attr_.durationMs;
  return S_OK;
}

HRESULT MediaSample::SetDuration(DOUBLE durationMs) {
  std::lock_guard lock(mutex_);
  attr_.durationMs = durationMs;
  attr_.durationValid = true;
  return S_OK;
}

HRESULT MediaSample::SetMediaType(LONG type) {
  std::lock_guard lock(mutex_);
  attr_.mediaType = type;
  return S_OK;
}

HRESULT MediaSample::ResetTimes() {
  std::lock_guard lock(mutex_);
  attr_.timeValid = attr_.durationValid = false;
  attr_.timeMs = attr_.durationMs = 0.0;
  return S_OK;
}

HRESULT MediaSample::GetFourCC(ULONG* pFourCC) {
  if (!pFourCC) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pFourCC = attr_.fourCC;
  return S_OK;
}

HRESULT MediaSample::SetFourCC(ULONG fourCC) {
  std::lock_guard lock(mutex_);
  attr_.fourCC = fourCC;
  return S_OK;
}

HRESULT MediaSample::GetPictureSize(LONG* pWidth, LONG* pHeight) {
  if (!pWidth || !pHeight) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pWidth = attr_.width;
  *pHeight = attr_.height;
  return S_OK;
}

HRESULT MediaSample::SetPictureSize(LONG width, LONG height) {
  if (width < 0 || height < 0) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  attr_.width = width;
  attr_.height = height;
  return S_OK;
}

HRESULT MediaSample::GetParam28(LONG* pValue) {
  if (!pValue) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pValue = attr_.param28;
  return S_OK;
}

HRESULT MediaSample::SetParam28(LONG value) {
  std::lock_guard lock(mutex_);
  attr_.param28 = value;
  return S_OK;
}

HRESULT MediaSample::GetParam31(LONG* pValue) {
  if (!pValue) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pValue = attr_.param31;
  return S_OK;
}

HRESULT MediaSample::SetParam31(LONG value) {
  std::lock_guard lock(mutex_);
  attr_.param31 = value;
  return S_OK;
}

}  // namespace kofw
