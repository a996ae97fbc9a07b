// Converts DV frames to pictures and pictures to DV frames (IKoFrameConverter).
//
// The direction follows what is put: a sample of media type 202 is decoded into a picture
// sample (type 201) in the output layout (YUY2 unless SetOutputFourCC chose RGB24); any other
// sample is taken as a picture (YUY2 or RGB24, 720 x 576 or 720 x 480, code and size inferred
// from the data size when unset) and encoded into a DV frame sample (type 202, "dvsd", 144000
// or 120000 bytes). The encoded system is the one the video format given with SetVideoFormat
// names by its height, else the picture's own; the frame is marked 16:9 when SetWide said so,
// else when the format's aspect is 16:9. Samples carry over the times and discontinuity of
// what was put.
//
// One output is pending at a time: PutFrame drops what was pending before it converts, and a
// sample that cannot be converted leaves nothing pending. GetFrame hands the pending output
// over (null when there is none). Start/Stop only set the reported state (0 idle, 1 reading,
// 2 writing) and drop pending output: conversion works in any state. Param9 is the compressed
// format code (260 for DV25), Quality 0 to 100; both are stored and returned.
#pragma once

#include <memory>
#include <mutex>

#include "DvDecoder.h"
#include "DvEncoder.h"
#include "kocom/atl/Atl.h"
#include "kofw/KoFramework.h"

namespace kofw {

class KoFrameConverter : public kocom::atl::ComObjectRootMulti,
                         public kocom::atl::DispatchNothingImpl<IKoFrameConverter> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(KoFrameConverter)
  KOCOM_INTERFACE_ENTRY(IKoFrameConverter)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IKoFrameConverter)
  KOCOM_END_INTERFACE_MAP()
  static HRESULT UpdateRegistry(bool reg);

  HRESULT FinalConstruct();

  HRESULT STDMETHODCALLTYPE GetOutputFourCC(ULONG* pFourCC) override;
  HRESULT STDMETHODCALLTYPE SetOutputFourCC(ULONG fourCC) override;
  HRESULT STDMETHODCALLTYPE SetParam9(LONG value) override;
  HRESULT STDMETHODCALLTYPE GetParam9(LONG* pValue) override;
  HRESULT STDMETHODCALLTYPE GetState(LONG* pState) override;
  HRESULT STDMETHODCALLTYPE SetQuality(LONG quality) override;
  HRESULT STDMETHODCALLTYPE StartWriting() override;
  HRESULT STDMETHODCALLTYPE StopWriting() override;
  HRESULT STDMETHODCALLTYPE GetQuality(LONG* pQuality) override;
  HRESULT STDMETHODCALLTYPE StartReading() override;
  HRESULT STDMETHODCALLTYPE StopReading() override;
  HRESULT STDMETHODCALLTYPE PutFrame(LONG flags, IUnknown* pSample) override;
  HRESULT STDMETHODCALLTYPE GetFrame(IUnknown** ppSample) override;
  HRESULT STDMETHODCALLTYPE GetVideoFormat(IUnknown** ppFormat) override;
  HRESULT STDMETHODCALLTYPE SetVideoFormat(IUnknown* pFormat) override;
  HRESULT STDMETHODCALLTYPE GetFramesIn(LONG* pCount) override;
  HRESULT STDMETHODCALLTYPE GetFramesOut(LONG* pCount) override;
  HRESULT STDMETHODCALLTYPE Flush() override;
  HRESULT STDMETHODCALLTYPE SetWide(VARIANT_BOOL wide) override;
  HRESULT STDMETHODCALLTYPE GetFilter(IUnknown** ppFilter) override;

 private:
  // Each returns the converted sample, or null when the input cannot be converted.
  kocom::ComPtr<IUnknown> Decode(IKoMediaSample* frame);
  kocom::ComPtr<IUnknown> Encode(IKoMediaSample* picture);

  std::mutex mutex_;
  LONG state_ = 0;
  ULONG outputFourCC_ = KOFW_FOURCC_YUY2;
  LONG param9_ = 0;
  LONG quality_ = 100;
  int wide_ = -1;  // -1: from the video format
  LONG framesIn_ = 0;
  LONG framesOut_ = 0;
  kocom::ComPtr<IKoVideoFormat> format_;
  kocom::ComPtr<IUnknown> filter_;
  kocom::ComPtr<IUnknown> pending_;
  std::unique_ptr<DvDecoder> decoder_;
  std::unique_ptr<DvEncoder> encoder_;
};

}  // namespace kofw
