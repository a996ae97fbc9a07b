#include "KoFrameConverter.h"

#include "ClassRegistration.h"
#include "CodecModule.h"
#include "kocom/atl/CatchReturn.h"
#include "KoMediaData.h"
#include "KoTransformFilter.h"

namespace kofw {

HRESULT KoFrameConverter::UpdateRegistry(bool reg) {
  return UpdateClassRegistry(reg, CLSID_KoFrameConverter, OLESTR("KoFrameConverter"));
}

HRESULT KoFrameConverter::FinalConstruct() {
  return kocom::atl::CatchReturn(kocom::atl::kPlainErrors, [&] {
    kocom::atl::ComObject<KoTransformFilter>* filter = nullptr;
    HRESULT hr = kocom::atl::ComObject<KoTransformFilter>::Create(&filter);
    if (SUCCEEDED(hr)) filter_ = kocom::ComPtr<IUnknown>::attach(filter->GetUnknown());
    return hr;
  });
}

HRESULT KoFrameConverter::GetOutputFourCC(ULONG* pFourCC) {
  if (!pFourCC) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pFourCC = outputFourCC_;
  return S_OK;
}

HRESULT KoFrameConverter::SetOutputFourCC(ULONG fourCC) {
  if (LayoutOfFourCC(fourCC) == PictureLayout::None) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  outputFourCC_ = fourCC;
  return S_OK;
}

HRESULT KoFrameConverter::SetParam9(LONG value) {
  std::lock_guard lock(mutex_);
  param9_ = value;
  return S_OK;
}

HRESULT KoFrameConverter::GetParam9(LONG* pValue) {
  if (!pValue) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pValue = param9_;
  return S_OK;
}

HRESULT KoFrameConverter::GetState(LONG* pState) {
  if (!pState) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pState = state_;
  return S_OK;
}

HRESULT KoFrameConverter::SetQuality(LONG quality) {
  if (quality < 0 || quality > 100) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  quality_ = quality;
  return S_OK;
}

HRESULT KoFrameConverter::GetQuality(LONG* pQuality) {
  if (!pQuality) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pQuality = quality_;
  return S_OK;
}

HRESULT KoFrameConverter::StartWriting() {
  std::lock_guard lock(mutex_);
  state_ = 2;
  pending_ = nullptr;
  return S_OK;
}

HRESULT KoFrameConverter::StopWriting() {
  std::lock_guard lock(mutex_);
  if (state_ == 2) state_ = 0;
  pending_ = nullptr;
  return S_OK;
}

HRESULT KoFrameConverter::StartReading() {
  std::lock_guard lock(mutex_);
  state_ = 1;
  pending_ = nullptr;
  return S_OK;
}

HRESULT KoFrameConverter::StopReading() {
  std::lock_guard lock(mutex_);
  if (state_ == 1) state_ = 0;
  pending_ = nullptr;
  return S_OK;
}

namespace {

// Times and break flag of the input, for the output.
void CarryTimes(IKoMediaSample* from, SampleAttributes* to) {
  SHORT valid = 0, disc = 0;
  double v = 0.0;
  if (SUCCEEDED(from->GetDiscontinuity(&disc))) to->discontinuity = disc;
  if (SUCCEEDED(from->GetTimeValid(&valid)) && valid && SUCCEEDED(from->GetTime(&v))) {
    to->timeValid = true;
    to->timeMs = v;
  }
  if (SUCCEEDED(from->GetDurationValid(&valid)) && valid && SUCCEEDED(from->GetDuration(&v))) {
    to->durationValid = true;
    to->durationMs = v;
  }
}

}  // namespace

kocom::ComPtr<IUnknown> KoFrameConverter::Decode(IKoMediaSample* frame) {
  BYTE* data = nullptr;
  LONG size = 0;
  if (FAILED(frame->GetBuffer(&data)) || !data || FAILED(frame->GetSize(&size)) || size <= 0) return {};
  if (!decoder_) decoder_ = CodecModule::NewDecoder();
  if (!decoder_ || !decoder_->Decode(data, size_t(size))) return {};
  const PictureLayout layout = LayoutOfFourCC(outputFourCC_);
  KoMediaData* picture = nullptr;
  kocom::ComPtr<IUnknown> owned;
  if (FAILED(CreateSample(&picture, &owned))) return {};
  uint8_t* out = picture->Resize(PictureBytes(layout, decoder_->width(), decoder_->height()));
  if (!decoder_->Render(layout, out)) return {};
  SampleAttributes a;
  a.mediaType = KOFW_MEDIA_PICTURE;
  a.fourCC = outputFourCC_;
  a.width = decoder_->width();
  a.height = decoder_->height();
  a.param28 = 1;
  CarryTimes(frame, &a);
  picture->SetAttributes(a);
  return owned;
}

kocom::ComPtr<IUnknown> KoFrameConverter::Encode(IKoMediaSample* picture) {
  BYTE* data = nullptr;
  LONG size = 0, w = 0, h = 0;
  ULONG fourCC = 0;
  if (FAILED(picture->GetBuffer(&data)) || !data || FAILED(picture->GetSize(&size)) || size <= 0) return {};
  picture->GetFourCC(&fourCC);
  picture->GetPictureSize(&w, &h);
  PictureLayout layout;
  int width, height;
  if (!ResolvePicture(fourCC, w, h, size_t(size), &layout, &width, &height)) return {};

  LONG formatHeight = 0, ax = 0, ay = 0;
  if (format_) {
    format_->GetHeight(&formatHeight);
    format_->GetAspectX(&ax);
    format_->GetAspectY(&ay);
  }
  const DvSystem system = ChooseEncodeSystem(formatHeight, height);
  if (system == DvSystem::None) return {};
  const bool wide = wide_ >= 0 ? wide_ != 0 : (ay > 0 && ax * 9 == ay * 16);

  KoMediaData* frame = nullptr;
  kocom::ComPtr<IUnknown> owned;
  if (FAILED(CreateSample(&frame, &owned))) return {};
  const size_t frameSize = FrameSizeOf(system);
  // Room for a frame of either system, as any frame buffer of this system has.
  uint8_t* out = frame->Resize(kDvFrameSize625);
  frame->Resize(frameSize);
  if (!encoder_) encoder_ = CodecModule::NewEncoder();
  if (!encoder_ ||
      !encoder_->Encode(data, width, height, size_t(width) * BytesPerPixel(layout), layout, system, wide, out))
    return {};
  SampleAttributes a;
  a.mediaType = KOFW_MEDIA_DV_FRAME;
  a.fourCC = KOFW_FOURCC_DVSD;
  a.width = kDvWidth;
  a.height = HeightOf(system);
  a.param28 = 1;
  CarryTimes(picture, &a);
  frame->SetAttributes(a);
  return owned;
}

HRESULT KoFrameConverter::PutFrame(LONG flags, IUnknown* pSample) {
  if (!pSample) return E_POINTER;
  return kocom::atl::CatchReturn(kocom::atl::kPlainErrors, [&] {
    std::lock_guard lock(mutex_);
    pending_ = nullptr;
    kocom::ComPtr<IKoMediaSample> sample;
    if (FAILED(pSample->QueryInterface(IID_IKoMediaSample, sample.put_void())) || !sample) return E_INVALIDARG;
    ++framesIn_;
    LONG type = 0;
    sample->GetMediaType(&type);
    pending_ = type == KOFW_MEDIA_DV_FRAME ? Decode(sample.get()) : Encode(sample.get());
    return pending_ ? S_OK : S_FALSE;
  });
}

HRESULT KoFrameConverter::GetFrame(IUnknown** ppSample) {
  if (!ppSample) return E_POINTER;
  std::lock_guard lock(mutex_);
  *ppSample = pending_.detach();
  if (*ppSample) ++framesOut_;
  return S_OK;
}

HRESULT KoFrameConverter::GetVideoFormat(IUnknown** ppFormat) {
  if (!ppFormat) return E_POINTER;
  *ppFormat = nullptr;
  std::lock_guard lock(mutex_);
  if (format_) format_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppFormat));
  return S_OK;
}

HRESULT KoFrameConverter::SetVideoFormat(IUnknown* pFormat) {
  kocom::ComPtr<IKoVideoFormat> format;
  if (pFormat && (FAILED(pFormat->QueryInterface(IID_IKoVideoFormat, format.put_void())) || !format))
    return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  // Kept by reference: the format's owner may refill it while writing.
  format_ = std::move(format);
  return S_OK;
}

HRESULT KoFrameConverter::GetFramesIn(LONG* pCount) {
  if (!pCount) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pCount = framesIn_;
  return S_OK;
}

HRESULT KoFrameConverter::GetFramesOut(LONG* pCount) {
  if (!pCount) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pCount = framesOut_;
  return S_OK;
}

HRESULT KoFrameConverter::Flush() {
  std::lock_guard lock(mutex_);
  pending_ = nullptr;
  return S_OK;
}

HRESULT KoFrameConverter::SetWide(VARIANT_BOOL wide) {
  std::lock_guard lock(mutex_);
  wide_ = wide ? 1 : 0;
  return S_OK;
}

HRESULT KoFrameConverter::GetFilter(IUnknown** ppFilter) {
  if (!ppFilter) return E_POINTER;
  std::lock_guard lock(mutex_);
  return filter_.copy_to(ppFilter);
}

}  // namespace kofw
