#include "dvfile/CTessel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "dvfile/DvHeader.h"
#include "dvfile/DvTiming.h"
#include "dvformat/DVFrame.h"
#include "dvformat/FrameworkParams.h"
#include "dvformat/HeaderStamp.h"
#include "dvformat/TimeArithmetic.h"
#include "shell/ReportError.h"

namespace kotessel::dvfile {

using enum shell::ErrorCode;
using shell::ClassErrors;
using shell::ReportError;

using kocom::ComPtr;

namespace {

// A call of ReadVideo tries the frame at the position and this many more.
constexpr int kExtraTries = 50;

}  // namespace

// The frames ReadVideo passes over are reported only here; the line may be compiled out.
#ifdef KOTESSEL_VIDEO_TRACE
#define TESSEL_TRACE(...) std::fprintf(stderr, __VA_ARGS__)
#else
#define TESSEL_TRACE(...) ((void)0)
#endif

// No exception leaves a method (KOCOM_CATCH_RETURN).
constexpr ClassErrors kErrors{CLSID_CTessel, IID_ITessel};

HRESULT CTessel::UpdateRegistry(bool reg) {
  return kocom::atl::ThisModule().UpdateRegistryFromResource(kRegistryResourceId, reg,
                                                             {{OLESTR("FriendlyName"), OLESTR("CTessel Object")}});
}

HRESULT CTessel::ReportError(uint32_t code) noexcept { return shell::ReportError(code, CLSID_CTessel, IID_ITessel); }

HRESULT CTessel::FinalConstruct() {
  CoCreateInstance(CLSID_KoFrameConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IKoFrameConverter,
                   m_frameConverter.put_void());
  if (!m_frameConverter) return ReportError(kErrControlNotInstalled);
  CoCreateInstance(CLSID_KoAudioConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IKoAudioConverter,
                   m_audioConverter.put_void());
  if (!m_audioConverter) return ReportError(kErrControlNotInstalled);

  // A converter without a filter object is no error; the filter is only handed to the host.
  kocom::ComPtr<IUnknown> filter;
  m_frameConverter->GetFilter(filter.put());
  if (filter) m_transformFilter = filter.try_query<IKoTransformFilter>();
  if (m_transformFilter) m_transformFilter->SetParam11(kotessel::dvformat::kTransformFilterParam11);

  // The private demuxer goes through the registry like any other client's.
  CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_ALL, IID_IDVDemuxer, m_demuxer.put_void());

  ResetState();

  if (!m_hMutex.Create()) return ReportError(kErrMemory);
  if (!m_videoFormat || !m_audioFormat || !m_demuxer) return ReportError(kErrControlNotInstalled);
  return S_OK;
}

void CTessel::FinalRelease() {
  CloseFile();
  m_demuxer = nullptr;
  m_audioFormat = nullptr;
  m_audioConverter = nullptr;
  m_videoFormat = nullptr;
  m_frameConverter = nullptr;
  m_transformFilter = nullptr;
  m_mediaDataFactory = nullptr;
}

void CTessel::ResetState() noexcept {
  m_mode = Closed;
  // Missing format objects are not examined here: creation and OpenFile notice them.
  CoCreateInstance(CLSID_KoVideoFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoVideoFormat, m_videoFormat.put_void());
  CoCreateInstance(CLSID_KoAudioFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoAudioFormat, m_audioFormat.put_void());
  if (m_demuxer) m_demuxer->Restart();
  m_hasVideo = VARIANT_TRUE;
  m_frameCount = 0;
  m_videoFramePos = 0;
  m_videoTimeMs = 0.0;
  m_isPal = 0;
  m_hasAudio = VARIANT_TRUE;
  m_firstVideoRead = true;
  m_firstAudioRead = true;
}

HRESULT CTessel::get_Status(LONG* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = m_mode;
  return S_OK;
}

HRESULT CTessel::CloseFile() {
  Lock lock(m_hMutex);
  m_file.Close();
  if (m_mode == Closed) return S_OK;
  // A raw DV file has no header or trailer: nothing is left to write when writing ends.
  if (m_mode == Reading) {
    if (m_frameConverter) m_frameConverter->StopReading();
    if (m_demuxer) m_demuxer->Restart();
  } else if (m_mode == Writing) {
    if (m_frameConverter) m_frameConverter->StopWriting();
  }
  ResetState();
  return S_OK;
}

HRESULT CTessel::GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId) {
  if (rgDispId)
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CTessel::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  if (!pDispParams) return DISP_E_BADVARTYPE;
  if (pDispParams->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  if (pVarResult) VariantClear(pVarResult);
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CTessel::FetchFrame(int64_t index, IKoMediaData** frameOut) {
  *frameOut = nullptr;
  if (!m_mediaDataFactory)
    CoGetClassObject(CLSID_KoMediaData, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                     m_mediaDataFactory.put_void());
  ComPtr<IKoMediaData> frame;
  if (m_mediaDataFactory) m_mediaDataFactory->CreateInstance(nullptr, uuidof<IKoMediaData>(), frame.put_void());
  if (!frame) return ReportError(kErrMemory);
  frame->Allocate(m_frameSize > kotessel::dvformat::kFrameBufferSize ? m_frameSize
                                                                     : kotessel::dvformat::kFrameBufferSize);
  frame->SetSize(m_frameSize);
  BYTE* buffer = nullptr;
  LONG capacity = 0;
  frame->GetBuffer(&buffer);
  frame->GetCapacity(&capacity);
  if (!buffer || capacity < m_frameSize) return ReportError(kErrMemory);
  if (FAILED(m_file.Seek(dvfile::FrameOffset(index, m_frameSize)))) return ReportError(kErrFileAccess);
  DWORD got = 0;
  if (FAILED(m_file.Read(buffer, static_cast<DWORD>(m_frameSize), &got))) return ReportError(kErrFileAccess);
  frame->SetSize(static_cast<LONG>(got));
  *frameOut = frame.detach();
  return S_OK;
}

bool CTessel::ReadAt(int64_t offset, BYTE* buffer, DWORD count) {
  DWORD got = 0;
  return SUCCEEDED(m_file.Seek(offset)) && SUCCEEDED(m_file.Read(buffer, count, &got)) && got == count;
}

void CTessel::SetFormatFromHeader(const BYTE* header) {
  const kotessel::dvformat::TvSystem& sys = kotessel::dvformat::TvSystemOf(kotessel::dvformat::IsDsf625(header[3]));
  if (m_videoFormat) m_videoFormat->SetFourCC(KOFW_FOURCC_DVSD);
  m_isPal = sys.isPal ? 1 : 0;
  if (m_videoFormat) {
    m_videoFormat->SetWidth(sys.width);
    m_videoFormat->SetHeight(sys.height);
    m_videoFormat->SetFrameRate(sys.frameRate);
    m_videoFormat->SetBitRate(sys.bitRate);
  }
  m_frameSize = sys.frameSize;
  if (m_videoFormat) {
    m_videoFormat->SetParam31(kotessel::dvformat::kVideoFormatParam31);
    m_videoFormat->SetParam24(kotessel::dvformat::kVideoFormatParam24);
  }
}

HRESULT CTessel::OpenFile(BSTR fileName) {
  try {
    CloseFile();
    Lock lock(m_hMutex);
    if (m_mode != Closed) return ReportError(kErrInvalidOperation);
    if (!m_frameConverter || !m_audioConverter || !m_videoFormat || !m_audioFormat) return ReportError(kErrMemory);
    if (!fileName || !fileName[0]) {
      m_mode = Reading;
      return S_OK;
    }
    if (FAILED(m_file.OpenForReading(fileName))) return ReportError(kErrFileAccess);
    // Nothing keeps the handle of a file that did not open as a DV file.
    bool opened = false;
    struct CloseUnlessOpened {
      dvfile::ClsFrameFile& file;
      bool& opened;
      ~CloseUnlessOpened() {
        if (!opened) file.Close();
      }
    } closeGuard{m_file, opened};

    if (HRESULT hr = ReadFileSystem(); FAILED(hr)) return hr;
    if (HRESULT hr = DiscoverStreams(); FAILED(hr)) return hr;
    if (HRESULT hr = AdoptStreamFormats(); FAILED(hr)) return hr;
    StartReading();
    opened = true;
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::ReadFileSystem() {
  m_file.Size(&m_fileSize);
  BYTE header[10];
  DWORD got = 0;
  if (FAILED(m_file.Read(header, sizeof header, &got)) || got < sizeof header) return ReportError(kErrFileAccess);
  // Frame 0's DSF bit alone does not decide: where the second frame's header lies does.
  uint8_t next525[kotessel::dvformat::kSignatureSize] = {}, next625[kotessel::dvformat::kSignatureSize] = {};
  const bool has525 = ReadAt(kotessel::dvformat::kFrameSize525, next525, sizeof next525);
  const bool has625 = ReadAt(kotessel::dvformat::kFrameSize625, next625, sizeof next625);
  header[3] = kotessel::dvformat::WithDsf(
      header[3], kotessel::dvformat::LayoutIs625(header, has525 ? next525 : nullptr, has625 ? next625 : nullptr));
  SetFormatFromHeader(header);
  m_frameCount = dvfile::FrameCountOfSize(m_fileSize, m_frameSize);
  if (m_frameCount == 0) return ReportError(kErrFileFormat);
  return S_OK;
}

HRESULT CTessel::DiscoverStreams() {
  // A damaged frame 0 (no picture size, no audio description) does not decide alone; up to a
  // second of frames is fed until both streams are found. Reading starts at frame 0 all the same,
  // and frames whose audio cannot be decoded count as silence.
  m_demuxer->Restart();
  m_demuxer->put_StreamEnabled(0, VARIANT_FALSE);
  const int64_t bound = std::min<int64_t>(
      m_frameCount, kotessel::dvformat::FramesPerSecondRoundedUp(kotessel::dvformat::TvSystemOf(m_isPal)));
  HRESULT firstFailure = S_OK;
  VARIANT_BOOL videoFound = VARIANT_FALSE;
  for (int64_t i = 0; i < bound; ++i) {
    ComPtr<IKoMediaData> frame;
    HRESULT hr = FetchFrame(i, frame.put());
    if (FAILED(hr)) return hr;
    hr = m_demuxer->SendData(frame.get(), nullptr);
    if (FAILED(hr) && SUCCEEDED(firstFailure)) firstFailure = hr;
    VARIANT_BOOL audio = VARIANT_FALSE;
    m_demuxer->StreamPresent(0, &videoFound);
    m_demuxer->StreamPresent(1, &audio);
    if (videoFound && audio) break;
  }
  // No frame gave a picture: the demuxer's first refusal stands, with its error information.
  if (!videoFound && FAILED(firstFailure)) return firstFailure;
  m_demuxer->Clear();
  return S_OK;
}

HRESULT CTessel::AdoptStreamFormats() {
  ComPtr<IUnknown> videoSetting;
  m_demuxer->StreamSettingByID(0, videoSetting.put());
  ComPtr<IKoVideoFormat> video = videoSetting.try_query<IKoVideoFormat>();
  if (!video) return ReportError(kErrMemory);
  m_videoFormat = video;
  m_videoFormat->SetParam31(kotessel::dvformat::kVideoFormatParam31);
  m_hasVideo = VARIANT_TRUE;

  ComPtr<IUnknown> audioSetting;
  m_demuxer->StreamSettingByID(1, audioSetting.put());
  if (audioSetting) {
    ComPtr<IKoAudioFormat> audio = audioSetting.try_query<IKoAudioFormat>();
    if (!audio) return ReportError(kErrMemory);
    m_audioFormat = audio;
    m_hasAudio = VARIANT_TRUE;
  } else {
    m_hasAudio = VARIANT_FALSE;
  }
  return S_OK;
}

void CTessel::StartReading() {
  m_videoFramePos = 0;
  m_videoTimeMs = 0.0;
  m_audioSamplePos = 0;
  m_audioFramePos = 0;
  m_frameConverter->SetParam9(kotessel::dvformat::kVideoFormatParam31);
  m_frameConverter->SetVideoFormat(m_videoFormat.get());
  m_frameConverter->StartReading();
  m_mode = Reading;
}

HRESULT CTessel::ProbeFile(BSTR fileName, VARIANT_BOOL* result) {
  try {
    Lock lock(m_hMutex);
    if (!result) return ReportError(kErrInvalidArgument);
    *result = VARIANT_FALSE;
    const size_t length = fileName ? std::char_traits<OLECHAR>::length(fileName) : 0;
    kocom::OleString ext(std::max<size_t>(length + 1, _MAX_EXT), OLESTR('\0'));
    if (fileName) _wsplitpath(fileName, nullptr, nullptr, nullptr, ext.data());
    if (!dvfile::IsDvExtension(ext.c_str())) return S_OK;
    dvfile::ClsFrameFile file;
    if (FAILED(file.OpenForProbe(fileName))) return ReportError(kErrFileAccess);
    std::vector<uint8_t> buffer(dvfile::kProbeBytes);
    DWORD got = 0;
    const HRESULT hr = file.Read(buffer.data(), static_cast<DWORD>(buffer.size()), &got);
    file.Close();
    if (SUCCEEDED(hr) && dvfile::ProbeLooksLikeDv(buffer.data(), got)) *result = VARIANT_TRUE;
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::SetAddParam(BSTR, VARIANT) {
  Lock lock(m_hMutex);
  return S_OK;
}

HRESULT CTessel::GetAddParam(BSTR ParamName, VARIANT* ParamValue) {
  try {
    Lock lock(m_hMutex);
    if (!ParamValue) return ReportError(kErrInvalidArgument);
    ParamValue->vt = VT_EMPTY;
    if (ParamName && StrCmpW(ParamName, OLESTR("FileSize")) == 0) {
      // An unsigned size, as hosts built against the original interface read it.
      ParamValue->vt = VT_UI8;
      ParamValue->ullVal = 0;
      uint64_t size = 0;
      if (m_file.IsOpen() && SUCCEEDED(m_file.Size(&size))) ParamValue->ullVal = size;
    }
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::ReadVideo(IUnknown** pVideo) {
  try {
    Lock lock(m_hMutex);
    if (!pVideo) return ReportError(kErrInvalidArgument);
    *pVideo = nullptr;
    if (m_mode != Reading || !m_hasVideo) return S_OK;
    if (m_videoFramePos >= m_frameCount) return S_OK;

    int tries = 0;
    ComPtr<IKoMediaSample> block;
    for (;;) {
      ComPtr<IKoMediaData> frame;
      if (FAILED(FetchFrame(m_videoFramePos, frame.put()))) return ReportError(kErrMemory);
      ULONG fourCC = 0;
      m_videoFormat->GetFourCC(&fourCC);
      frame->SetFourCC(fourCC);
      frame->SetParam28(1);
      if (m_compressedVideo) {
        block = frame.try_query<IKoMediaSample>();
      } else {
        m_frameConverter->PutFrame(0, frame.get());
        ComPtr<IUnknown> picture;
        m_frameConverter->GetFrame(picture.put());
        if (picture) block = picture.try_query<IKoMediaSample>();
      }
      frame = nullptr;
      if (block) break;
      ++tries;
      ++m_videoFramePos;
      if (tries > kExtraTries) break;
    }

    double rate = 0.0;
    m_videoFormat->GetFrameRate(&rate);
    if (block) {
      const dvfile::Stamp stamp = dvfile::VideoStamp(m_firstVideoRead, m_videoTimeMs, m_videoFramePos, rate);
      if (m_firstVideoRead) {
        m_firstVideoRead = false;
        block->SetDiscontinuity(-1);
      }
      block->SetTime(stamp.startMs);
      block->SetDuration(stamp.durationMs);
      ++m_videoFramePos;
      block->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pVideo));
    }
    if (tries >= 1)
      TESSEL_TRACE("DV error - %d time = %.2f\n", tries,
                   kotessel::dvformat::FrameTimeMs(m_videoFramePos, rate) - m_videoTimeMs);
    m_videoTimeMs = kotessel::dvformat::FrameTimeMs(m_videoFramePos, rate);
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::ReadData(IUnknown** pData) {
  Lock lock(m_hMutex);
  if (!pData) return ReportError(kErrInvalidArgument);
  *pData = nullptr;
  return S_OK;
}

HRESULT CTessel::ReadAudio(DOUBLE Duration, IUnknown** pAudio) {
  try {
    Lock lock(m_hMutex);
    if (!pAudio) return ReportError(kErrInvalidArgument);
    *pAudio = nullptr;
    // Closed also after a failed open, which may have left a file handle and a frame count.
    if (!m_hasAudio || m_mode != Reading) return S_OK;
    LONG rate = 0;
    m_audioFormat->GetSampleRate(&rate);
    const int64_t n = kotessel::dvformat::SamplesOfMs(rate, Duration);
    // The sample count of ReadAudioSamples is 32 bits: a longer request would come back short.
    if (n > std::numeric_limits<LONG>::max()) return ReportError(kErrInvalidArgument);
    return ReadAudioSamples(static_cast<LONG>(std::max<int64_t>(n, std::numeric_limits<LONG>::min())), pAudio);
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::ReadAudioSamples(LONG nSamples, IUnknown** pAudio) {
  try {
    Lock lock(m_hMutex);
    if (!pAudio) return ReportError(kErrInvalidArgument);
    *pAudio = nullptr;
    // Only an open file has audio: the output file is write-only, and a failed open leaves a
    // handle and a frame count behind while the object is Closed.
    if (!m_hasAudio || m_mode != Reading) return S_OK;

    ComPtr<IKoAudioData> block;
    for (;;) {
      ComPtr<IUnknown> received;
      m_demuxer->ReceiveAudioSamples(nSamples, received.put());
      if (received) {
        block = received.try_query<IKoAudioData>();
        break;
      }
      if (m_audioFramePos >= m_frameCount) {
        m_demuxer->ReceiveAudioSamples(0, received.put());
        if (received) block = received.try_query<IKoAudioData>();
        break;
      }
      ComPtr<IKoMediaData> frame;
      const HRESULT hr = FetchFrame(m_audioFramePos, frame.put());
      if (FAILED(hr)) return hr;
      m_demuxer->SendData(frame.get(), nullptr);
      frame = nullptr;
      ++m_audioFramePos;
    }
    if (!block) return S_OK;

    if (m_firstAudioRead) {
      m_firstAudioRead = false;
      block->SetDiscontinuity(-1);
    }
    LONG rate = 0, align = 0, size = 0;
    m_audioFormat->GetSampleRate(&rate);
    m_audioFormat->GetBlockAlign(&align);
    block->GetSize(&size);
    const int32_t samples = dvfile::SamplesInBlock(size, align);
    const dvfile::Stamp stamp = dvfile::AudioStamp(m_audioSamplePos, samples, rate);
    block->SetTime(stamp.startMs);
    block->SetDuration(stamp.durationMs);
    block->SetParam31(0);
    block->QueryInterface(uuidof<IKoMediaSample>(), reinterpret_cast<void**>(pAudio));
    m_audioSamplePos += samples;
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::get_SeekEnabled(VARIANT_BOOL* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = m_mode == Writing ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

HRESULT CTessel::get_SeekMode(LONG* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = m_seekMode;
  return S_OK;
}

HRESULT CTessel::put_SeekMode(LONG newVal) {
  Lock lock(m_hMutex);
  m_seekMode = (newVal == 1 || newVal == 2) ? newVal : 0;
  return S_OK;
}

double CTessel::VideoRate() const {
  double rate = 0.0;
  if (m_videoFormat) m_videoFormat->GetFrameRate(&rate);
  return rate;
}

int32_t CTessel::SampleRate() const {
  LONG rate = 0;
  if (m_audioFormat) m_audioFormat->GetSampleRate(&rate);
  return rate;
}

HRESULT CTessel::Seek(DOUBLE nVal) {
  try {
    Lock lock(m_hMutex);
    if (m_mode != Reading || !m_hasVideo) return ReportError(kErrInvalidOperation);
    const dvfile::SeekTarget t = dvfile::SeekTo(nVal, VideoRate(), m_frameCount, m_hasAudio ? SampleRate() : 0);
    m_videoFramePos = t.videoFramePos;
    m_videoTimeMs = t.videoTimeMs;
    if (m_hasAudio) {
      if (m_demuxer) m_demuxer->Clear();
      if (m_audioConverter) m_audioConverter->SetParam7(kotessel::dvformat::kAudioConverterParam7);
      m_audioFramePos = t.audioFramePos;
      m_audioSamplePos = t.audioSamplePos;
      if (std::trunc(kotessel::dvformat::SampleTimeMs(m_audioSamplePos, SampleRate())) < m_videoTimeMs) SkipAudio(-1);
    }
    m_firstVideoRead = true;
    m_firstAudioRead = true;
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::SkipVideo(DOUBLE nVal) {
  try {
    Lock lock(m_hMutex);
    // The video position of a file being written is its next frame slot.
    if (m_mode == Writing) return S_OK;
    const dvfile::SkipTarget t = dvfile::SkipVideoBy(m_videoTimeMs, nVal, VideoRate(), m_frameCount);
    m_videoTimeMs = t.videoTimeMs;
    m_videoFramePos = t.videoFramePos;
    m_firstVideoRead = true;
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::SkipAudio(DOUBLE nVal) {
  try {
    Lock lock(m_hMutex);
    if (!m_hasAudio || m_mode == Writing) return S_OK;
    if (nVal < 0) {
      const double audioMs = kotessel::dvformat::SampleTimeMs(m_audioSamplePos, SampleRate());
      const dvfile::AudioSync sync = dvfile::SyncAudioToVideo(audioMs, m_videoTimeMs);
      if (sync.videoSkipMs > 0) SkipVideo(sync.videoSkipMs);
      nVal = dvfile::SyncAudioToVideo(audioMs, m_videoTimeMs).audioDropMs;
    }
    if (nVal > 0) {
      ComPtr<IUnknown> dropped;
      ReadAudio(nVal, dropped.put());
      m_firstAudioRead = true;
    }
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::SkipData(DOUBLE) {
  Lock lock(m_hMutex);
  return S_OK;
}

HRESULT CTessel::get_videoCurrentTime(DOUBLE* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = m_videoTimeMs;
  return S_OK;
}

HRESULT CTessel::get_audioCurrentTime(DOUBLE* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = m_hasAudio ? kotessel::dvformat::SampleTimeMs(m_audioSamplePos, SampleRate()) : 0.0;
  return S_OK;
}

HRESULT CTessel::get_dataCurrentTime(DOUBLE* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = 0.0;
  return S_OK;
}

HRESULT CTessel::get_videoDuration(DOUBLE* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = m_hasVideo ? dvfile::DurationMs(m_frameCount, VideoRate()) : 0.0;
  return S_OK;
}

HRESULT CTessel::get_audioDuration(DOUBLE* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = m_hasAudio ? dvfile::DurationMs(m_frameCount, VideoRate()) : 0.0;
  return S_OK;
}

HRESULT CTessel::get_dataDuration(DOUBLE* pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = 0.0;
  return S_OK;
}

// ---- stream properties ----

HRESULT CTessel::PutBool(VARIANT_BOOL* out, VARIANT_BOOL value) {
  Lock lock(m_hMutex);
  if (!out) return ReportError(kErrInvalidArgument);
  *out = value;
  return S_OK;
}

HRESULT CTessel::PutLong(LONG* out, LONG value) {
  Lock lock(m_hMutex);
  if (!out) return ReportError(kErrInvalidArgument);
  *out = value;
  return S_OK;
}

HRESULT CTessel::Ignore() {
  Lock lock(m_hMutex);
  return S_OK;
}

HRESULT CTessel::NullObject(IUnknown** out) {
  Lock lock(m_hMutex);
  if (!out) return ReportError(kErrInvalidArgument);
  *out = nullptr;
  return S_OK;
}

HRESULT CTessel::get_CompressedVideo(VARIANT_BOOL* pVal) { return PutBool(pVal, m_compressedVideo); }
HRESULT CTessel::put_CompressedVideo(VARIANT_BOOL newVal) {
  Lock lock(m_hMutex);
  m_compressedVideo = (static_cast<USHORT>(newVal) != 0) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CTessel::get_CompressedAudio(VARIANT_BOOL* pVal) { return PutBool(pVal, VARIANT_FALSE); }
HRESULT CTessel::put_CompressedAudio(VARIANT_BOOL) { return Ignore(); }
HRESULT CTessel::get_CompressedData(VARIANT_BOOL* pVal) { return PutBool(pVal, VARIANT_FALSE); }
HRESULT CTessel::put_CompressedData(VARIANT_BOOL) { return Ignore(); }

template <class Format>
static HRESULT CloneFormat(Format* format, IUnknown** out) {
  ComPtr<IUnknown> copy;
  if (format) format->Clone(copy.put());
  if (copy) copy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  return S_OK;
}

HRESULT CTessel::get_videoFormat(IUnknown** pVal) {
  try {
    Lock lock(m_hMutex);
    if (!pVal) return ReportError(kErrInvalidArgument);
    *pVal = nullptr;
    return CloneFormat(m_videoFormat.get(), pVal);
  }
  KOCOM_CATCH_RETURN(kErrors)
}
HRESULT CTessel::put_videoFormat(IUnknown*) { return Ignore(); }
HRESULT CTessel::get_audioFormat(IUnknown** pVal) {
  try {
    Lock lock(m_hMutex);
    if (!pVal) return ReportError(kErrInvalidArgument);
    *pVal = nullptr;
    return CloneFormat(m_audioFormat.get(), pVal);
  }
  KOCOM_CATCH_RETURN(kErrors)
}
HRESULT CTessel::put_audioFormat(IUnknown*) { return Ignore(); }
HRESULT CTessel::get_dataFormat(IUnknown** pVal) { return NullObject(pVal); }
HRESULT CTessel::put_dataFormat(IUnknown*) { return Ignore(); }

HRESULT CTessel::get_videoTracksCount(LONG* pVal) { return PutLong(pVal, m_hasVideo ? 1 : 0); }
HRESULT CTessel::put_videoTracksCount(LONG) { return Ignore(); }
HRESULT CTessel::get_audioTracksCount(LONG* pVal) { return PutLong(pVal, m_hasAudio ? 1 : 0); }
HRESULT CTessel::put_audioTracksCount(LONG) { return Ignore(); }
HRESULT CTessel::get_dataTracksCount(LONG* pVal) { return PutLong(pVal, 0); }
HRESULT CTessel::put_dataTracksCount(LONG) { return Ignore(); }
HRESULT CTessel::get_videoTrackNumber(LONG* pVal) { return PutLong(pVal, 0); }
HRESULT CTessel::put_videoTrackNumber(LONG) { return Ignore(); }
HRESULT CTessel::get_audioTrackNumber(LONG* pVal) { return PutLong(pVal, 0); }
HRESULT CTessel::put_audioTrackNumber(LONG) { return Ignore(); }
HRESULT CTessel::get_dataTrackNumber(LONG* pVal) { return PutLong(pVal, 0); }
HRESULT CTessel::put_dataTrackNumber(LONG) { return Ignore(); }
HRESULT CTessel::get_availableVideoFormatsCount(LONG* pVal) { return PutLong(pVal, 0); }
HRESULT CTessel::get_availableVideoFormat(LONG, IUnknown** pVal) { return NullObject(pVal); }
HRESULT CTessel::get_availableAudioFormatsCount(LONG* pVal) { return PutLong(pVal, 0); }
HRESULT CTessel::get_availableAudioFormat(LONG, IUnknown** pVal) { return NullObject(pVal); }
HRESULT CTessel::get_availableDataFormatsCount(LONG* pVal) { return PutLong(pVal, 0); }
HRESULT CTessel::get_availableDataFormat(LONG, IUnknown** pVal) { return NullObject(pVal); }

HRESULT CTessel::get_VideoFrameTrasformFilter(IUnknown** pVal) {
  Lock lock(m_hMutex);
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = m_transformFilter.get();
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

// These two touch no member and take no lock.
HRESULT CTessel::get_ExtraData(IUnknown** pVal) {
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = nullptr;
  return S_OK;
}
HRESULT CTessel::put_ExtraData(IUnknown*) { return S_OK; }
HRESULT CTessel::get_ExtraDataEnabled(VARIANT_BOOL* pVal) {
  if (!pVal) return ReportError(kErrInvalidArgument);
  *pVal = VARIANT_FALSE;
  return S_OK;
}
HRESULT CTessel::put_ExtraDataEnabled(VARIANT_BOOL) { return S_OK; }

// ---- writing ----

HRESULT CTessel::CreateVideoFile(BSTR fileName) {
  try {
    Lock lock(m_hMutex);
    if (!m_audioConverter || !m_frameConverter) return ReportError(kErrControlNotInstalled);
    CloseFile();
    m_frameConverter->SetParam9(kotessel::dvformat::kVideoFormatParam31);
    m_frameConverter->SetVideoFormat(m_videoFormat.get());
    if (!fileName || !fileName[0] || FAILED(m_file.OpenForWriting(fileName))) return ReportError(kErrFileAccess);
    m_frameCount = 0;
    m_videoFramePos = 0;
    m_videoTimeMs = 0.0;
    m_audioSamplePos = 0;
    m_mode = Writing;
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

namespace {

struct FrameBytes {
  BYTE* data = nullptr;  // null when the object has no bytes
  LONG size = 0;
};

FrameBytes FrameBytesOf(IKoMediaSample* sample) {
  FrameBytes bytes;
  ComPtr<IKoMediaData> data;
  if (sample) sample->QueryInterface(uuidof<IKoMediaData>(), data.put_void());
  if (!data) return bytes;
  data->GetBuffer(&bytes.data);
  data->GetSize(&bytes.size);
  return bytes;
}

}  // namespace

HRESULT CTessel::WriteVideo(IUnknown* pVideo) {
  try {
    Lock lock(m_hMutex);
    if (m_mode != Writing) return ReportError(kErrInvalidOperation);
    if (!m_hasVideo || !pVideo) return S_OK;
    ComPtr<IKoMediaSample> sample;
    pVideo->QueryInterface(uuidof<IKoMediaSample>(), sample.put_void());
    if (!sample) return ReportError(kErrMemory);
    LONG type = 0;
    sample->GetMediaType(&type);
    double rate = VideoRate();
    // The first frame written fixes the file's frame size and system, judged as the reader judges
    // a file (by size and layout, not by the DSF bit alone); every later one goes into a slot of
    // that size, so a damaged DSF bit can neither leave a hole nor overwrite frames.
    const bool fixed = m_frameCount > 0;
    auto fixSystem = [this](const FrameBytes& frame) {
      BYTE header[kotessel::dvformat::kSignatureSize];
      std::memcpy(header, frame.data, sizeof header);
      header[3] = kotessel::dvformat::WithDsf(
          header[3], kotessel::dvformat::FrameIs625(frame.data, static_cast<size_t>(frame.size)));
      SetFormatFromHeader(header);
    };

    if (type == KOFW_MEDIA_DV_FRAME) {
      const FrameBytes frame = FrameBytesOf(sample.get());
      if (!dvfile::FrameFitsFile(frame.data, frame.size, fixed, m_isPal != 0)) return ReportError(kErrInvalidArgument);
      if (!fixed) fixSystem(frame);
      if (FAILED(m_file.Seek(dvfile::FrameOffset(m_videoFramePos, m_frameSize)))) return ReportError(kErrFileAccess);
      // The host's frame keeps the stamp: it is written from its own buffer, not a copy.
      kotessel::dvformat::ApplyHostHeaderStamp(frame.data, m_isPal != 0);
      if (FAILED(m_file.Write(frame.data, static_cast<DWORD>(m_frameSize)))) return ReportError(kErrFileAccess);
    } else {
      m_frameConverter->PutFrame(0, sample.get());
      ComPtr<IUnknown> out;
      m_frameConverter->GetFrame(out.put());
      if (!out) return S_OK;
      ComPtr<IKoMediaSample> encoded = out.try_query<IKoMediaSample>();
      out = nullptr;
      const FrameBytes frame = FrameBytesOf(encoded.get());
      if (!frame.data || !dvfile::FrameFitsFile(frame.data, frame.size, false, false)) return ReportError(kErrMemory);
      if (fixed && !dvfile::FrameFitsFile(frame.data, frame.size, true, m_isPal != 0))
        return ReportError(kErrInvalidArgument);
      if (!fixed) fixSystem(frame);
      const int64_t offset = dvfile::FrameOffset(m_videoFramePos, m_frameSize);
      if (FAILED(m_file.Seek(offset))) return ReportError(kErrFileAccess);
      const HRESULT written = m_file.Write(frame.data, static_cast<DWORD>(m_frameSize));
      encoded = nullptr;
      if (FAILED(written)) return ReportError(kErrFileAccess);
      if (FAILED(m_file.Seek(offset))) return ReportError(kErrFileAccess);
      if (FAILED(m_file.Write(kotessel::dvformat::HeaderStamp(m_isPal != 0), kotessel::dvformat::kHeaderStampBytes)))
        return ReportError(kErrFileAccess);
    }
    // The first frame of a file meets an empty format: its own system gives the rate.
    if (!(rate > 0.0)) rate = kotessel::dvformat::TvSystemOf(m_isPal != 0).frameRate;
    ++m_frameCount;
    ++m_videoFramePos;
    m_videoTimeMs = dvfile::WrittenTimeMs(m_videoFramePos, rate);
    return S_OK;
  }
  KOCOM_CATCH_RETURN(kErrors)
}

HRESULT CTessel::WriteAudio(IUnknown*) {
  Lock lock(m_hMutex);
  if (m_mode == Closed) return ReportError(kErrInvalidOperation);
  return S_OK;
}

HRESULT CTessel::WriteData(IUnknown*) {
  Lock lock(m_hMutex);
  return S_OK;
}

}  // namespace kotessel::dvfile
