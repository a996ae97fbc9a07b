#include "CTessel.h"

#include "shell/ReportError.h"

namespace kotessel {

CTessel::Lock::Lock(HANDLE h) noexcept : h_(h) {
  // The wait is infinite and its result not examined: an abandoned mutex is simply taken over.
  if (h_) WaitForSingleObject(h_, INFINITE);
}

CTessel::Lock::~Lock() {
  if (h_) ReleaseMutex(h_);
}

HRESULT CTessel::UpdateRegistry(bool reg) {
  return kocom::atl::ThisModule().UpdateRegistryFromResource(kRegistryResourceId, reg,
                                                             {{u"FriendlyName", u"CTessel Object"}});
}

HRESULT CTessel::ReportError(uint32_t code) noexcept { return kotessel::ReportError(code, CLSID_CTessel, IID_ITessel); }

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
  if (filter) m_transformFilter = filter.query<IKoTransformFilter>();
  if (m_transformFilter) m_transformFilter->SetParam11(-1);

  // The private demuxer goes through the registry like any other client's.
  CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_ALL, IID_IDVDemuxer, m_demuxer.put_void());

  ResetState();

  m_hMutex = CreateMutexW(nullptr, FALSE, nullptr);
  if (!m_hMutex) return ReportError(kErrMemory);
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
  if (m_hMutex) {
    CloseHandle(m_hMutex);
    m_hMutex = nullptr;
  }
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
  try {
    if (m_mode == Reading) {
      if (m_frameConverter) m_frameConverter->StopReading();
      if (m_demuxer) m_demuxer->Restart();
    } else if (m_mode == Writing) {
      if (m_frameConverter) m_frameConverter->StopWriting();
    }
  } catch (...) {
  }
  ResetState();
  return S_OK;
}

HRESULT CTessel::GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId) {
  if (rgDispId)
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CTessel::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*,
                        UINT*) {
  if (!pDispParams) return DISP_E_BADVARTYPE;
  if (pDispParams->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  if (pVarResult) VariantClear(pVarResult);
  return DISP_E_MEMBERNOTFOUND;
}

// The members below belong to the reading, seeking, property and writing work of the class.
HRESULT CTessel::OpenFile(BSTR fileName) { return E_NOTIMPL; }
HRESULT CTessel::CreateVideoFile(BSTR fileName) { return E_NOTIMPL; }
HRESULT CTessel::SetAddParam(BSTR ParamName, VARIANT ParamValue) { return E_NOTIMPL; }
HRESULT CTessel::GetAddParam(BSTR ParamName, VARIANT* ParamValue) { return E_NOTIMPL; }
HRESULT CTessel::ReadVideo(IUnknown** pVideo) { return E_NOTIMPL; }
HRESULT CTessel::ReadAudio(DOUBLE Duration, IUnknown** pAudio) { return E_NOTIMPL; }
HRESULT CTessel::ReadAudioSamples(LONG nSamples, IUnknown** pAudio) { return E_NOTIMPL; }
HRESULT CTessel::ReadData(IUnknown** pData) { return E_NOTIMPL; }
HRESULT CTessel::WriteVideo(IUnknown* pVideo) { return E_NOTIMPL; }
HRESULT CTessel::WriteAudio(IUnknown* pAudio) { return E_NOTIMPL; }
HRESULT CTessel::WriteData(IUnknown* pData) { return E_NOTIMPL; }
HRESULT CTessel::get_SeekEnabled(VARIANT_BOOL* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_SeekMode(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_SeekMode(LONG newVal) { return E_NOTIMPL; }
HRESULT CTessel::Seek(DOUBLE nVal) { return E_NOTIMPL; }
HRESULT CTessel::SkipVideo(DOUBLE nVal) { return E_NOTIMPL; }
HRESULT CTessel::SkipAudio(DOUBLE nVal) { return E_NOTIMPL; }
HRESULT CTessel::SkipData(DOUBLE nVal) { return E_NOTIMPL; }
HRESULT CTessel::get_CompressedVideo(VARIANT_BOOL* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_CompressedVideo(VARIANT_BOOL newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_CompressedAudio(VARIANT_BOOL* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_CompressedAudio(VARIANT_BOOL newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_CompressedData(VARIANT_BOOL* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_CompressedData(VARIANT_BOOL newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_videoFormat(IUnknown** pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_videoFormat(IUnknown* newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_audioFormat(IUnknown** pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_audioFormat(IUnknown* newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_dataFormat(IUnknown** pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_dataFormat(IUnknown* newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_videoCurrentTime(DOUBLE* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_audioCurrentTime(DOUBLE* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_dataCurrentTime(DOUBLE* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_videoDuration(DOUBLE* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_audioDuration(DOUBLE* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_dataDuration(DOUBLE* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_videoTracksCount(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_videoTracksCount(LONG newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_audioTracksCount(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_audioTracksCount(LONG newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_dataTracksCount(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_dataTracksCount(LONG newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_videoTrackNumber(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_videoTrackNumber(LONG newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_audioTrackNumber(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_audioTrackNumber(LONG newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_dataTrackNumber(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_dataTrackNumber(LONG newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_availableVideoFormatsCount(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_availableVideoFormat(LONG Index, IUnknown** pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_availableAudioFormatsCount(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_availableAudioFormat(LONG Index, IUnknown** pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_availableDataFormatsCount(LONG* pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_availableDataFormat(LONG Index, IUnknown** pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_VideoFrameTrasformFilter(IUnknown** pVal) { return E_NOTIMPL; }
HRESULT CTessel::get_ExtraData(IUnknown** pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_ExtraData(IUnknown* newVal) { return E_NOTIMPL; }
HRESULT CTessel::get_ExtraDataEnabled(VARIANT_BOOL* pVal) { return E_NOTIMPL; }
HRESULT CTessel::put_ExtraDataEnabled(VARIANT_BOOL newVal) { return E_NOTIMPL; }
HRESULT CTessel::ProbeFile(BSTR fileName, VARIANT_BOOL* result) { return E_NOTIMPL; }

}  // namespace kotessel
