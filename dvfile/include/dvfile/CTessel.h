// CTessel: the DV file object. A host opens a raw DV file (nothing but whole DV frames end to
// end) for reading, or creates one for writing, through ITessel / IKoVideoFileTemplate.
#pragma once

#include <cstdint>

#include "dvfile/ClsFrameFile.h"
#include "kocom/atl/ComModule.h"
#include "kocom/atl/ComObject.h"
#include "kocom/kocom.h"
#include "kofw/KoFramework.h"
#include "kotessel/KoTessel.h"
#include "shell/ClassInfo.h"
#include "shell/ConnectionPoints.h"
#include "shell/ObjectLock.h"
#include "shell/SupportErrorInfo.h"
#include "shell/TypeInfo.h"

namespace kotessel::dvfile {

// Open mode of a CTessel, as Status reports it.
enum FileMode : int32_t { Closed = 0, Reading = 1, Writing = 2 };

class CTessel : public kocom::atl::ComObjectRootSingle,
                public shell::TypeInfoDispatchImpl<ITessel, &IID_ITessel>,
                public shell::ConnectionPointsImpl<&DIID__ITesselEvents>,
                public shell::SupportErrorInfoImpl<&IID_ITessel>,
                public shell::ProvideClassInfo2Impl<&CLSID_CTessel, &DIID__ITesselEvents> {
 public:
  // ITessel, IKoVideoFileTemplate and IDispatch are one pointer.
  KOCOM_BEGIN_INTERFACE_MAP(CTessel)
  KOCOM_INTERFACE_ENTRY(ITessel)
  KOCOM_INTERFACE_ENTRY(IKoVideoFileTemplate)
  KOCOM_INTERFACE_ENTRY2(IDispatch, ITessel)
  KOCOM_INTERFACE_ENTRY(IConnectionPointContainer)
  KOCOM_INTERFACE_ENTRY(ISupportErrorInfo)
  KOCOM_INTERFACE_ENTRY(IProvideClassInfo2)
  KOCOM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
  KOCOM_INTERFACE_ENTRY_MARSHAL_NOTE()
  KOCOM_END_INTERFACE_MAP()

  // The class's registration script: REGISTRY resource of the server module.
  static constexpr UINT kRegistryResourceId = 103;
  static HRESULT UpdateRegistry(bool reg);

  CTessel() = default;
  ~CTessel() = default;

  // Makes the framework objects, the private demuxer and the mutex; any missing piece refuses
  // the object (error 9, or 2 for the mutex).
  HRESULT FinalConstruct();
  // Closes a file left open, then releases everything held.
  void FinalRelease();

  // ---- IDispatch: ITessel adds nothing, so no member is reachable by dispatch ---------------
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // ---- IKoVideoFileTemplate ---------------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE get_Status(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE OpenFile(BSTR fileName) override;
  HRESULT STDMETHODCALLTYPE CreateVideoFile(BSTR fileName) override;
  HRESULT STDMETHODCALLTYPE CloseFile() override;
  HRESULT STDMETHODCALLTYPE SetAddParam(BSTR ParamName, VARIANT ParamValue) override;
  HRESULT STDMETHODCALLTYPE GetAddParam(BSTR ParamName, VARIANT* ParamValue) override;
  HRESULT STDMETHODCALLTYPE ReadVideo(IUnknown** pVideo) override;
  HRESULT STDMETHODCALLTYPE ReadAudio(DOUBLE Duration, IUnknown** pAudio) override;
  HRESULT STDMETHODCALLTYPE ReadAudioSamples(LONG nSamples, IUnknown** pAudio) override;
  HRESULT STDMETHODCALLTYPE ReadData(IUnknown** pData) override;
  HRESULT STDMETHODCALLTYPE WriteVideo(IUnknown* pVideo) override;
  HRESULT STDMETHODCALLTYPE WriteAudio(IUnknown* pAudio) override;
  HRESULT STDMETHODCALLTYPE WriteData(IUnknown* pData) override;
  HRESULT STDMETHODCALLTYPE get_SeekEnabled(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_SeekMode(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SeekMode(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE Seek(DOUBLE nVal) override;
  HRESULT STDMETHODCALLTYPE SkipVideo(DOUBLE nVal) override;
  HRESULT STDMETHODCALLTYPE SkipAudio(DOUBLE nVal) override;
  HRESULT STDMETHODCALLTYPE SkipData(DOUBLE nVal) override;
  HRESULT STDMETHODCALLTYPE get_CompressedVideo(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_CompressedVideo(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_CompressedAudio(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_CompressedAudio(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_CompressedData(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_CompressedData(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_videoFormat(IUnknown** pVal) override;
  HRESULT STDMETHODCALLTYPE put_videoFormat(IUnknown* newVal) override;
  HRESULT STDMETHODCALLTYPE get_audioFormat(IUnknown** pVal) override;
  HRESULT STDMETHODCALLTYPE put_audioFormat(IUnknown* newVal) override;
  HRESULT STDMETHODCALLTYPE get_dataFormat(IUnknown** pVal) override;
  HRESULT STDMETHODCALLTYPE put_dataFormat(IUnknown* newVal) override;
  HRESULT STDMETHODCALLTYPE get_videoCurrentTime(DOUBLE* pVal) override;
  HRESULT STDMETHODCALLTYPE get_audioCurrentTime(DOUBLE* pVal) override;
  HRESULT STDMETHODCALLTYPE get_dataCurrentTime(DOUBLE* pVal) override;
  HRESULT STDMETHODCALLTYPE get_videoDuration(DOUBLE* pVal) override;
  HRESULT STDMETHODCALLTYPE get_audioDuration(DOUBLE* pVal) override;
  HRESULT STDMETHODCALLTYPE get_dataDuration(DOUBLE* pVal) override;
  HRESULT STDMETHODCALLTYPE get_videoTracksCount(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_videoTracksCount(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_audioTracksCount(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_audioTracksCount(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_dataTracksCount(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_dataTracksCount(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_videoTrackNumber(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_videoTrackNumber(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_audioTrackNumber(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_audioTrackNumber(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_dataTrackNumber(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_dataTrackNumber(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_availableVideoFormatsCount(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_availableVideoFormat(LONG Index, IUnknown** pVal) override;
  HRESULT STDMETHODCALLTYPE get_availableAudioFormatsCount(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_availableAudioFormat(LONG Index, IUnknown** pVal) override;
  HRESULT STDMETHODCALLTYPE get_availableDataFormatsCount(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_availableDataFormat(LONG Index, IUnknown** pVal) override;
  HRESULT STDMETHODCALLTYPE get_VideoFrameTrasformFilter(IUnknown** pVal) override;
  HRESULT STDMETHODCALLTYPE get_ExtraData(IUnknown** pVal) override;
  HRESULT STDMETHODCALLTYPE put_ExtraData(IUnknown* newVal) override;
  HRESULT STDMETHODCALLTYPE get_ExtraDataEnabled(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ExtraDataEnabled(VARIANT_BOOL newVal) override;

  // ---- ITessel: vtable slot 68 only ---------------------------------------------------------
  HRESULT STDMETHODCALLTYPE ProbeFile(BSTR fileName, VARIANT_BOOL* result) override;

 private:
  using Lock = shell::ObjectLock;

  ITessel* Self() noexcept { return static_cast<ITessel*>(this); }
  // Publishes the error information of `code` (ITessel, CTessel's ProgID) and gives its HRESULT.
  static HRESULT ReportError(uint32_t code) noexcept;
  // Back to the closed state: new empty formats, demuxer restarted, positions zeroed. Leaves the
  // file, frame size, audio positions, the host's settings and the converters alone.
  void ResetState() noexcept;
  // Copies frame `index` of m_file into a new media data object; error 2 or 3 and no object on
  // failure. Runs under the caller's lock; the caller keeps the index in range.
  HRESULT FetchFrame(int64_t index, IKoMediaData** frame);
  // Reads exactly `count` bytes at `offset` of m_file; false when the file has fewer there.
  bool ReadAt(int64_t offset, BYTE* buffer, DWORD count);
  // Takes the TV system from the DSF bit of a frame header into m_isPal, m_frameSize and
  // m_videoFormat.
  void SetFormatFromHeader(const BYTE* header);
  // The steps of OpenFile, under its lock, on a file just opened: its size, TV system and frame
  // count; the streams the private demuxer finds in the first frames; the demuxer's formats as
  // the file's; both positions at 0 and the converter reading.
  HRESULT ReadFileSystem();
  HRESULT DiscoverStreams();
  HRESULT AdoptStreamFormats();
  void StartReading();
  // Rates of the current formats; 0 when a format gives none.
  double VideoRate() const;
  int32_t SampleRate() const;
  // Bodies shared by the fixed-answer properties: take the lock, refuse a null out pointer.
  HRESULT PutBool(VARIANT_BOOL* out, VARIANT_BOOL value);
  HRESULT PutLong(LONG* out, LONG value);
  HRESULT NullObject(IUnknown** out);
  HRESULT Ignore();

  shell::ObjectMutex m_hMutex;
  FileMode m_mode = Closed;
  dvfile::ClsFrameFile m_file;
  uint64_t m_fileSize = 0;
  int32_t m_frameSize = 0;
  int64_t m_frameCount = 0;
  uint8_t m_isPal = 0;
  VARIANT_BOOL m_hasVideo = VARIANT_TRUE;
  VARIANT_BOOL m_hasAudio = VARIANT_TRUE;
  int64_t m_videoFramePos = 0;
  double m_videoTimeMs = 0.0;
  // Past 2^31 samples (12.4 hours at 48 kHz) only 64 bits hold the audio position.
  int64_t m_audioSamplePos = 0;
  int64_t m_audioFramePos = 0;
  bool m_firstVideoRead = true;
  bool m_firstAudioRead = true;
  VARIANT_BOOL m_compressedVideo = VARIANT_FALSE;
  int32_t m_seekMode = 0;
  kocom::ComPtr<IKoVideoFormat> m_videoFormat;
  kocom::ComPtr<IKoAudioFormat> m_audioFormat;
  kocom::ComPtr<IKoFrameConverter> m_frameConverter;
  kocom::ComPtr<IKoTransformFilter> m_transformFilter;
  kocom::ComPtr<IKoAudioConverter> m_audioConverter;
  kocom::ComPtr<IDVDemuxer> m_demuxer;
  // Class object of the media data objects FetchFrame makes: looked up once, not per frame.
  kocom::ComPtr<IClassFactory> m_mediaDataFactory;
};

}  // namespace kotessel::dvfile
