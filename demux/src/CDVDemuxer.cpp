#include "demux/CDVDemuxer.h"

#include <cstring>
#include <new>

#include "demux/ResamplerModule.h"
#include "demux/VideoDescription.h"
#include "dvformat/AudioSamples.h"
#include "dvformat/ClsDVaudio.h"
#include "dvformat/DVFamily.h"
#include "dvformat/DVFrame.h"
#include "dvformat/FrameworkParams.h"
#include "dvformat/TimeArithmetic.h"
#include "shell/ReportError.h"

namespace kotessel::demux {

using enum shell::ErrorCode;
using shell::ClassErrors;
using shell::ReportError;

namespace {

bool IsTrue(VARIANT_BOOL v) noexcept { return v != 0; }

// No exception leaves a method (KOCOM_CATCH_RETURN).
constexpr ClassErrors kErrors{CLSID_CDVDemuxer, IID_IDVDemuxer};

}  // namespace

// ---- life -------------------------------------------------------------------------------------

CDVDemuxer::CDVDemuxer() = default;
CDVDemuxer::~CDVDemuxer() = default;

HRESULT CDVDemuxer::UpdateRegistry(bool reg) {
  return kocom::atl::ThisModule().UpdateRegistryFromResource(kRegistryResourceId, reg,
                                                             {{OLESTR("FriendlyName"), OLESTR("CDVDemuxer Object")}});
}

HRESULT CDVDemuxer::ReportError(uint32_t code) noexcept {
  return shell::ReportError(code, CLSID_CDVDemuxer, IID_IDVDemuxer);
}

HRESULT CDVDemuxer::FinalConstruct() {
  if (!m_hMutex.Create()) return ReportError(kErrMemory);
  HRESULT hr =
      CoCreateInstance(CLSID_KoAudioQueue, nullptr, CLSCTX_INPROC_SERVER, IID_IKoAudioQueue, m_audioQueue.put_void());
  if (FAILED(hr) || !m_audioQueue) {
    m_audioQueue = nullptr;
    Lock lock(m_hMutex);
    return ReportError(kErrControlNotInstalled);
  }
  return Self()->Restart();
}

void CDVDemuxer::FinalRelease() {
  m_videoQueue.clear();
  m_decoder.reset();
  m_resampler.reset();
  m_audioFormat = nullptr;
  m_videoFormat = nullptr;
  m_audioDataFactory = nullptr;
  m_audioQueue = nullptr;
}

// ---- stream table -------------------------------------------------------------------------------

HRESULT CDVDemuxer::Restart() {
  Lock lock(m_hMutex);
  try {
    m_decoder.reset();
    m_resampler.reset();
    std::unique_ptr<dvformat::ClsDVaudio> decoder(new (std::nothrow) dvformat::ClsDVaudio);
    // Without a decoder every later SendData fails with a memory error.
    if (decoder && decoder->Init(nullptr, 0, nullptr, 0)) m_decoder = std::move(decoder);

    m_videoFormat = nullptr;
    CoCreateInstance(CLSID_KoStreamVideoFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoStreamVideoFormat,
                     m_videoFormat.put_void());
    if (m_videoFormat) m_videoFormat->SetParam31(kotessel::dvformat::kVideoFormatParam31);
    m_audioFormat = nullptr;
    m_audioDataFactory = nullptr;
    CoCreateInstance(CLSID_KoAudioFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoAudioFormat, m_audioFormat.put_void());
    if (m_audioQueue) m_audioQueue->Reset();

    m_videoPresent = 0;
    m_audioPresent = 0;
    m_videoEnabled = VARIANT_TRUE;
    m_audioEnabled = VARIANT_TRUE;
    m_firstFrameDone = 0;
    m_streamIs625 = false;
    HRESULT hr = Self()->Clear();
    if (FAILED(hr)) return hr;
    // Streams could never be described without their format objects.
    if (!m_videoFormat || !m_audioFormat) return ReportError(kErrControlNotInstalled);
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CDVDemuxer::Clear() {
  Lock lock(m_hMutex);
  HRESULT hr = Self()->ClearStream(kVideoStream);
  if (FAILED(hr)) return hr;
  return Self()->ClearStream(kAudioStream);
}

HRESULT CDVDemuxer::ClearStream(USHORT StreamID) {
  Lock lock(m_hMutex);
  if (StreamID == kVideoStream) {
    m_videoQueue.clear();
  } else if (StreamID == kAudioStream) {
    m_nextAudioTimeMs = -1.0;
    m_audioFrames = 0;
    m_audioSamples = 0;
    if (m_resampler) m_resampler->Reset();
    if (m_audioQueue) m_audioQueue->Reset();
  }
  return S_OK;
}

HRESULT CDVDemuxer::get_StreamsCount(LONG* pStreamsCount) {
  Lock lock(m_hMutex);
  if (!pStreamsCount) return ReportError(kErrInvalidArgument);
  *pStreamsCount = (IsTrue(m_videoPresent) ? 1 : 0) + (IsTrue(m_audioPresent) ? 1 : 0);
  return S_OK;
}

HRESULT CDVDemuxer::StreamIDGetAt(LONG Index, USHORT* pStreamID) {
  Lock lock(m_hMutex);
  if (!pStreamID) return ReportError(kErrInvalidArgument);
  *pStreamID = 0;
  if (Index == kVideoStream || Index == kAudioStream) *pStreamID = static_cast<USHORT>(Index);
  return S_OK;
}

HRESULT CDVDemuxer::StreamPresent(USHORT StreamID, VARIANT_BOOL* pPresent) {
  Lock lock(m_hMutex);
  if (!pPresent) return ReportError(kErrInvalidArgument);
  *pPresent = VARIANT_FALSE;
  if ((StreamID == kVideoStream && IsTrue(m_videoPresent)) || (StreamID == kAudioStream && IsTrue(m_audioPresent)))
    *pPresent = VARIANT_TRUE;
  return S_OK;
}

HRESULT CDVDemuxer::StreamMediaTypeByID(USHORT StreamID, LONG* pMediaType) {
  Lock lock(m_hMutex);
  if (!pMediaType) return ReportError(kErrInvalidArgument);
  *pMediaType = 0;
  if (StreamID == kVideoStream && IsTrue(m_videoPresent)) *pMediaType = KOFW_MEDIA_VIDEO_FORMAT;
  if (StreamID == kAudioStream && IsTrue(m_audioPresent)) *pMediaType = KOFW_MEDIA_AUDIO_FORMAT;
  return S_OK;
}

HRESULT CDVDemuxer::StreamSettingByID(USHORT StreamID, IUnknown** pSetting) {
  Lock lock(m_hMutex);
  if (!pSetting) return ReportError(kErrInvalidArgument);
  *pSetting = nullptr;
  kocom::ComPtr<IUnknown> copy;
  if (StreamID == kVideoStream && IsTrue(m_videoPresent)) {
    if (m_videoFormat) m_videoFormat->Clone(copy.put());
  } else if (StreamID == kAudioStream && IsTrue(m_audioPresent)) {
    if (m_audioFormat) m_audioFormat->Clone(copy.put());
  } else {
    return S_OK;
  }
  if (!copy) return ReportError(kErrMemory);
  copy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pSetting));
  return S_OK;
}

HRESULT CDVDemuxer::get_StreamEnabled(USHORT StreamID, VARIANT_BOOL* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = VARIANT_FALSE;
  if ((StreamID == kVideoStream && IsTrue(m_videoEnabled)) || (StreamID == kAudioStream && IsTrue(m_audioEnabled)))
    *pVal = VARIANT_TRUE;
  return S_OK;
}

HRESULT CDVDemuxer::put_StreamEnabled(USHORT StreamID, VARIANT_BOOL newVal) {
  Lock lock(m_hMutex);
  VARIANT_BOOL v = newVal ? VARIANT_TRUE : VARIANT_FALSE;
  if (StreamID == kVideoStream) m_videoEnabled = v;
  if (StreamID == kAudioStream) m_audioEnabled = v;
  return S_OK;
}

// ---- frame splitting ----------------------------------------------------------------------------

void CDVDemuxer::DescribeVideoStream() {
  if (!m_videoFormat) return;
  const dv_decoder_t* dv = m_decoder->decoder;
  VideoDescription d = DescribeVideo(dv->width, dv->height, dv->frame_size, m_decoder->isWide != 0);
  m_videoFormat->SetFourCC(d.fourCC);
  m_videoFormat->SetWidth(d.width);
  m_videoFormat->SetHeight(d.height);
  m_videoFormat->SetAspectX(d.aspectX);
  m_videoFormat->SetAspectY(d.aspectY);
  m_videoFormat->SetFrameRate(d.frameRate);
  m_videoFormat->SetBitRate(d.bitRate);
  m_videoFormat->SetParam24(d.param24);
}

void CDVDemuxer::DescribeAudioStream(const AudioHeader& h) {
  if (!m_audioFormat) return;
  m_audioFormat->SetFormatTag(h.formatTag);
  m_audioFormat->SetSampleRate(static_cast<LONG>(h.samplesPerSec));
  m_audioFormat->SetChannels(h.channels);
  m_audioFormat->SetParam27(0);
  m_audioFormat->SetBitsPerSample(h.bitsPerSample);
  m_audioFormat->SetBlockAlign(h.blockAlign);
  m_audioFormat->SetAudioBitRate(static_cast<LONG>(h.avgBytesPerSec * 8));
}

uint32_t CDVDemuxer::FramePcmBytes(bool decoded, FrameAudio* kind) const {
  const AudioHeader header = UnpackAudioHeader(m_audioHeader);
  const bool frame625 = m_decoder->decoder && m_decoder->decoder->system == e_dv_system_625_50;
  // A frame of the other system is no part of this stream; one of another rate or channel count
  // is converted to the stream's.
  const bool described = decoded && frame625 == m_streamIs625 && m_decoder->sampleRate > 0 && m_decoder->channels > 0;
  const bool own = described && static_cast<uint32_t>(m_decoder->sampleRate) == header.samplesPerSec &&
                   static_cast<uint32_t>(m_decoder->channels) == header.channels;
  *kind = own ? FrameAudio::Own : described ? FrameAudio::Converted : FrameAudio::Silence;
  // Damaged audio packs can make the decoder report more than its buffer holds.
  if (own)
    return UsablePcmBytes(m_decoder->pcmBytes, static_cast<uint32_t>(kotessel::dvformat::kPcmBufferSize),
                          header.blockAlign);
  const int32_t samples = kotessel::dvformat::NominalSamples(m_streamIs625, static_cast<int32_t>(header.samplesPerSec),
                                                             m_audioFrames, m_audioSamples);
  return static_cast<uint32_t>(samples) * header.blockAlign;
}

void CDVDemuxer::FillAudio(BYTE* pcm, FrameAudio kind, uint32_t pcmBytes) {
  if (kind != FrameAudio::Converted && m_resampler) m_resampler->Reset();
  if (kind == FrameAudio::Own && m_decoder->pcmBuffer) {
    std::memcpy(pcm, m_decoder->pcmBuffer, pcmBytes);
    return;
  }
  if (kind == FrameAudio::Converted) {
    if (!m_resampler) m_resampler = NewAudioResampler();
    const AudioHeader header = UnpackAudioHeader(m_audioHeader);
    const int inChannels = m_decoder->channels;
    const uint32_t inBytes =
        UsablePcmBytes(m_decoder->pcmBytes, static_cast<uint32_t>(kotessel::dvformat::kPcmBufferSize),
                       static_cast<uint16_t>(inChannels * kotessel::dvformat::kBytesPerSample));
    if (m_resampler && header.blockAlign &&
        m_resampler->Convert(
            m_decoder->pcmBuffer, static_cast<int>(inBytes / (inChannels * kotessel::dvformat::kBytesPerSample)),
            m_decoder->sampleRate, inChannels, reinterpret_cast<int16_t*>(pcm),
            static_cast<int>(pcmBytes / header.blockAlign), static_cast<int>(header.samplesPerSec), header.channels))
      return;
  }
  std::memset(pcm, 0, pcmBytes);
}

kocom::ComPtr<IKoAudioData> CDVDemuxer::BuildAudioBlock(IKoMediaData* frame, FrameAudio kind, uint32_t pcmBytes) {
  const AudioHeader header = UnpackAudioHeader(m_audioHeader);
  const uint32_t headerBytes = KOFW_AUDIO_HEADER_SIZE + header.extraSize;

  if (!m_audioDataFactory)
    CoGetClassObject(CLSID_KoAudioData, CLSCTX_SERVER, nullptr, IID_IClassFactory, m_audioDataFactory.put_void());
  if (!m_audioDataFactory) return nullptr;
  kocom::ComPtr<IKoAudioData> block;
  m_audioDataFactory->CreateInstance(nullptr, IID_IKoAudioData, block.put_void());
  if (!block) return nullptr;
  const LONG total = static_cast<LONG>(headerBytes + pcmBytes);
  block->Allocate(total);
  BYTE* buffer = nullptr;
  block->GetBuffer(&buffer);
  if (!buffer) return nullptr;
  block->SetSize(total);

  FillAudio(buffer + headerBytes, kind, pcmBytes);
  std::memcpy(buffer, m_audioHeader.data(), KOFW_AUDIO_HEADER_SIZE);

  SHORT discontinuity = 0, timeValid = 0, durationValid = 0;
  frame->GetDiscontinuity(&discontinuity);
  frame->GetTimeValid(&timeValid);
  frame->GetDurationValid(&durationValid);

  const double durationMs = AudioBlockDurationMs(pcmBytes, header);
  block->SetDiscontinuity(discontinuity);
  if (discontinuity) m_nextAudioTimeMs = -1.0;
  if (timeValid) {
    if (m_nextAudioTimeMs == -1.0) frame->GetTime(&m_nextAudioTimeMs);
    if (m_nextAudioTimeMs != -1.0) {
      block->SetTime(m_nextAudioTimeMs);
      m_nextAudioTimeMs += durationMs;
    }
  }
  if (durationValid) block->SetDuration(durationMs);
  return block;
}

const BYTE* CDVDemuxer::SizeCorrected(const BYTE* bytes, LONG size) {
  if (size != kotessel::dvformat::kFrameSize525 && size != kotessel::dvformat::kFrameSize625) return bytes;
  const bool sizeIs625 = size == kotessel::dvformat::kFrameSize625;
  if (kotessel::dvformat::IsDsf625(bytes[3]) == sizeIs625 || !m_decoder->frameBuffer) return bytes;
  std::memcpy(m_decoder->frameBuffer, bytes, static_cast<size_t>(size));
  m_decoder->frameBuffer[3] = kotessel::dvformat::WithDsf(bytes[3], sizeIs625);
  return m_decoder->frameBuffer;
}

HRESULT CDVDemuxer::SendData(IUnknown* pData, LONG* pNewStreamsCount) {
  Lock lock(m_hMutex);
  try {
    if (pNewStreamsCount) *pNewStreamsCount = 0;
    if (!m_decoder) return ReportError(kErrMemory);
    if (!pData) return S_OK;

    kocom::ComPtr<IKoMediaData> frame;
    pData->QueryInterface(IID_IKoMediaData, frame.put_void());
    if (!frame) return ReportError(kErrInvalidArgument);
    BYTE* bytes = nullptr;
    LONG size = 0;
    frame->GetBuffer(&bytes);
    frame->GetSize(&size);

    const bool decoded = DecodeSent(bytes, size);
    LONG found = 0;
    if (!IsTrue(m_videoPresent)) {
      if (HRESULT hr = DiscoverVideo(bytes, size); FAILED(hr)) return hr;
      if (pNewStreamsCount) *pNewStreamsCount = ++found;
    }
    m_firstFrameDone = 1;

    // The copy joins the queue only once the whole frame has been taken, so a failure below
    // leaves neither stream with half of this frame.
    kocom::ComPtr<IUnknown> videoCopy;
    if (IsTrue(m_videoEnabled)) frame->Clone(1, videoCopy.put());

    if (!IsTrue(m_audioPresent) && DiscoverAudio() && pNewStreamsCount) *pNewStreamsCount = ++found;
    return QueueFrame(frame.get(), std::move(videoCopy), decoded);
  }
  KOCOM_CATCH_RETURN(kErrors)
}

bool CDVDemuxer::DecodeSent(const BYTE* bytes, LONG size) {
  // The header is parsed until it has given the picture size (so the video stream can be found
  // even when audio is switched off), and on every frame while audio is enabled.
  if (m_firstFrameDone && !IsTrue(m_audioEnabled)) return true;
  // A frame without bytes must not make the decoder fall back on its own buffer.
  if (!bytes || size <= 0) {
    m_decoder->pcmBytes = 0;
    return false;
  }
  return m_decoder->DecodeFrame(SizeCorrected(bytes, size), size, nullptr, 0) > 0;
}

HRESULT CDVDemuxer::DiscoverVideo(const BYTE* bytes, LONG size) {
  // 50 Mb/s and HD frames parse as DV25 frames of their system; they would be misread.
  if (kotessel::dvformat::FamilyOfFrame(bytes, bytes ? static_cast<size_t>(size) : 0) !=
      kotessel::dvformat::DvFamily::Dv25)
    return ReportError(kErrVideoFormat);
  const dv_decoder_t* dv = m_decoder->decoder;
  if (!dv || dv->width == 0 || dv->height == 0) return ReportError(kErrVideoFormat);
  // A header that names a larger frame than was given (a damaged DSF bit) describes nothing.
  if (static_cast<size_t>(size) < dv->frame_size) return ReportError(kErrVideoFormat);
  m_videoPresent = VARIANT_TRUE;
  m_streamIs625 = dv->frame_size == static_cast<size_t>(kotessel::dvformat::kFrameSize625);
  DescribeVideoStream();
  return S_OK;
}

bool CDVDemuxer::DiscoverAudio() {
  if (m_decoder->sampleRate <= 0 || m_decoder->channels <= 0) return false;
  m_audioPresent = VARIANT_TRUE;
  AudioHeader h =
      MakeAudioHeader(static_cast<uint16_t>(m_decoder->channels), static_cast<uint32_t>(m_decoder->sampleRate));
  m_audioHeader = PackAudioHeader(h);
  DescribeAudioStream(h);
  return true;
}

HRESULT CDVDemuxer::QueueFrame(IKoMediaData* frame, kocom::ComPtr<IUnknown> videoCopy, bool decoded) {
  kocom::ComPtr<IKoAudioData> block;
  uint32_t pcmBytes = 0;
  if (IsTrue(m_audioEnabled) && IsTrue(m_audioPresent)) {
    const double nextTime = m_nextAudioTimeMs;
    FrameAudio kind = FrameAudio::Silence;
    pcmBytes = FramePcmBytes(decoded, &kind);
    block = BuildAudioBlock(frame, kind, pcmBytes);
    if (!block) {
      m_nextAudioTimeMs = nextTime;
      return ReportError(kErrMemory);
    }
  }

  if (videoCopy) m_videoQueue.push_back(std::move(videoCopy));
  if (block) {
    m_audioQueue->Push(block.get());
    const uint16_t align = UnpackAudioHeader(m_audioHeader).blockAlign;
    ++m_audioFrames;
    m_audioSamples += align ? pcmBytes / align : 0;
  }
  return S_OK;
}

HRESULT CDVDemuxer::ReceiveData(USHORT StreamID, IUnknown** pData) {
  Lock lock(m_hMutex);
  if (!pData) return ReportError(kErrInvalidArgument);
  *pData = nullptr;
  if (StreamID == kVideoStream) {
    if (!m_videoQueue.empty()) {
      *pData = m_videoQueue.front().detach();
      m_videoQueue.pop_front();
    }
  } else if (StreamID == kAudioStream && m_audioQueue) {
    LONG queued = 0;
    m_audioQueue->GetSampleCount(&queued);
    if (queued > 0) {
      IKoAudioData* block = nullptr;
      m_audioQueue->PopSamples(queued, &block);
      *pData = block;
    }
  }
  return S_OK;
}

HRESULT CDVDemuxer::ReceiveVideo(IUnknown** pData) {
  Lock lock(m_hMutex);
  if (!pData) return ReportError(kErrInvalidArgument);
  return Self()->ReceiveData(kVideoStream, pData);
}

HRESULT CDVDemuxer::ReceiveAudio(DOUBLE Duration, IUnknown** pData) {
  Lock lock(m_hMutex);
  if (!pData) return ReportError(kErrInvalidArgument);
  *pData = nullptr;
  if (!IsTrue(m_audioPresent) && !IsTrue(m_audioEnabled)) return S_OK;
  const auto rate = static_cast<int32_t>(UnpackAudioHeader(m_audioHeader).samplesPerSec);
  const LONG n = kotessel::dvformat::SaturateToInt32(kotessel::dvformat::SamplesOfMs(rate, Duration));
  return Self()->ReceiveAudioSamples(n, pData);
}

HRESULT CDVDemuxer::ReceiveAudioSamples(LONG nSamples, IUnknown** pData) {
  Lock lock(m_hMutex);
  if (!pData) return ReportError(kErrInvalidArgument);
  *pData = nullptr;
  if (!IsTrue(m_audioPresent) && !IsTrue(m_audioEnabled)) return S_OK;
  if (nSamples <= 0) return Self()->ReceiveData(kAudioStream, pData);
  if (m_audioQueue) {
    IKoAudioData* block = nullptr;
    m_audioQueue->PopSamples(nSamples, &block);
    *pData = block;
  }
  return S_OK;
}

// ---- IDispatch ----------------------------------------------------------------------------------

namespace {

// One member a dispatch client may call: its id and name, the type of its one argument (VT_EMPTY
// for none) and the call through the object's own interface.
struct DispatchMember {
  DISPID id;
  const OLECHAR* name;
  VARTYPE argType;
  HRESULT (*call)(IDVDemuxer* self, const VARIANT& arg, IUnknown** result);
};

const DispatchMember kDispatchMembers[] = {
    {DISPID_IDVDemuxer_ReceiveVideo, OLESTR("ReceiveVideo"), VT_EMPTY,
     [](IDVDemuxer* self, const VARIANT&, IUnknown** result) { return self->ReceiveVideo(result); }},
    {DISPID_IDVDemuxer_ReceiveAudio, OLESTR("ReceiveAudio"), VT_R8,
     [](IDVDemuxer* self, const VARIANT& arg, IUnknown** result) { return self->ReceiveAudio(arg.dblVal, result); }},
    {DISPID_IDVDemuxer_ReceiveAudioSamples, OLESTR("ReceiveAudioSamples"), VT_I4,
     [](IDVDemuxer* self, const VARIANT& arg, IUnknown** result) {
       return self->ReceiveAudioSamples(arg.lVal, result);
     }},
};

const DispatchMember* DispatchMemberOf(DISPID id) {
  for (const DispatchMember& m : kDispatchMembers)
    if (m.id == id) return &m;
  return nullptr;
}

// No named arguments but the property-put marker, and the arguments present.
HRESULT CheckArguments(const DISPPARAMS* params) {
  if (params->cNamedArgs != 0 &&
      !(params->cNamedArgs == 1 && params->rgdispidNamedArgs && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT))
    return DISP_E_NONAMEDARGS;
  if (params->cArgs > 0 && !params->rgvarg) return DISP_E_BADVARTYPE;
  return S_OK;
}

// The thread's error information, for a call that failed with `hr`.
void FillExcepInfo(HRESULT hr, EXCEPINFO* excep) {
  std::memset(excep, 0, sizeof(*excep));
  kocom::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    info->GetSource(&excep->bstrSource);
    info->GetDescription(&excep->bstrDescription);
    info->GetHelpFile(&excep->bstrHelpFile);
    info->GetHelpContext(&excep->dwHelpContext);
  }
  excep->scode = hr;
}

}  // namespace

HRESULT CDVDemuxer::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  if (cNames == 0) return S_OK;
  if (!rgszNames || !rgDispId) return E_POINTER;
  for (UINT i = 0; i < cNames; ++i) {
    DISPID id = DISPID_UNKNOWN;
    if (rgszNames[i])
      for (const DispatchMember& m : kDispatchMembers)
        if (StrCmpIW(rgszNames[i], m.name) == 0) id = m.id;
    if (id == DISPID_UNKNOWN) {
      for (UINT j = i; j < cNames; ++j) rgDispId[j] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    rgDispId[i] = id;
  }
  return S_OK;
}

HRESULT CDVDemuxer::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                           EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (!pDispParams) return DISP_E_BADVARTYPE;
  if (pDispParams->cArgs > 2) return DISP_E_BADPARAMCOUNT;
  if (pVarResult) VariantClear(pVarResult);
  if (HRESULT bad = CheckArguments(pDispParams); FAILED(bad)) return bad;
  const DispatchMember* member = DispatchMemberOf(dispIdMember);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  const UINT args = member->argType == VT_EMPTY ? 0 : 1;
  if (pDispParams->cArgs != args) return DISP_E_BADPARAMCOUNT;

  VARIANT arg;
  VariantInit(&arg);
  if (args && FAILED(VariantChangeType(&arg, &pDispParams->rgvarg[0], 0, member->argType))) {
    VariantClear(&arg);
    if (puArgErr) *puArgErr = 0;
    return DISP_E_TYPEMISMATCH;
  }
  kocom::ComPtr<IUnknown> result;
  const HRESULT hr = member->call(Self(), arg, result.put());
  VariantClear(&arg);

  if (pVarResult) {
    pVarResult->vt = VT_UNKNOWN;
    pVarResult->punkVal = result.detach();
  }
  if (FAILED(hr) && pExcepInfo) FillExcepInfo(hr, pExcepInfo);
  return hr;
}

}  // namespace kotessel::demux
