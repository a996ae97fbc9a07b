// CDVDemuxer: fed whole DV frames, it discovers a video and an audio stream, queues a copy of
// every frame for the video stream and one block of decoded PCM per frame for the audio stream,
// and hands both out by frame, duration or sample count.
#pragma once

#include <deque>
#include <memory>

#include "demux/AudioBlock.h"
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

namespace kotessel::dvformat {
class ClsDVaudio;
}  // namespace kotessel::dvformat

namespace kotessel::demux {

class ClsAudioResampler;

class CDVDemuxer : public kocom::atl::ComObjectRootSingle,
                   public shell::TypeInfoDispatchImpl<IDVDemuxer, &IID_IDVDemuxer>,
                   public shell::ConnectionPointsImpl<&DIID__IDVDemuxerEvents>,
                   public shell::SupportErrorInfoImpl<&IID_IDVDemuxer>,
                   public shell::ProvideClassInfo2Impl<&CLSID_CDVDemuxer, &DIID__IDVDemuxerEvents> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(CDVDemuxer)
  KOCOM_INTERFACE_ENTRY(IDVDemuxer)
  KOCOM_INTERFACE_ENTRY(IKoDemuxerTemplate)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IDVDemuxer)
  KOCOM_INTERFACE_ENTRY(IConnectionPointContainer)
  KOCOM_INTERFACE_ENTRY(ISupportErrorInfo)
  KOCOM_INTERFACE_ENTRY(IProvideClassInfo2)
  KOCOM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
  KOCOM_INTERFACE_ENTRY_MARSHAL_NOTE()
  KOCOM_END_INTERFACE_MAP()

  // The class's registration script: REGISTRY resource of the server module.
  static constexpr UINT kRegistryResourceId = 102;
  static HRESULT UpdateRegistry(bool reg);

  // Stream identifiers (a stream's index equals its identifier).
  static constexpr USHORT kVideoStream = 0;
  static constexpr USHORT kAudioStream = 1;

  CDVDemuxer();
  ~CDVDemuxer();

  // Makes the mutex and the audio queue, then restarts. Fails (and the object is not made)
  // when either of them, or the stream format objects, cannot be made.
  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- IKoDemuxerTemplate ---------------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE Restart() override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE ClearStream(USHORT StreamID) override;
  HRESULT STDMETHODCALLTYPE SendData(IUnknown* pData, LONG* pNewStreamsCount) override;
  HRESULT STDMETHODCALLTYPE ReceiveData(USHORT StreamID, IUnknown** pData) override;
  HRESULT STDMETHODCALLTYPE get_StreamsCount(LONG* pStreamsCount) override;
  HRESULT STDMETHODCALLTYPE StreamIDGetAt(LONG Index, USHORT* pStreamID) override;
  HRESULT STDMETHODCALLTYPE StreamPresent(USHORT StreamID, VARIANT_BOOL* pPresent) override;
  HRESULT STDMETHODCALLTYPE StreamMediaTypeByID(USHORT StreamID, LONG* pMediaType) override;
  HRESULT STDMETHODCALLTYPE StreamSettingByID(USHORT StreamID, IUnknown** pSetting) override;
  HRESULT STDMETHODCALLTYPE get_StreamEnabled(USHORT StreamID, VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_StreamEnabled(USHORT StreamID, VARIANT_BOOL newVal) override;

  // ---- IDVDemuxer -----------------------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE ReceiveVideo(IUnknown** pData) override;
  HRESULT STDMETHODCALLTYPE ReceiveAudio(DOUBLE Duration, IUnknown** pData) override;
  HRESULT STDMETHODCALLTYPE ReceiveAudioSamples(LONG nSamples, IUnknown** pData) override;

  // ---- IDispatch: only the three IDVDemuxer methods are reachable ----------------------------
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

 private:
  using Lock = shell::ObjectLock;

  // The object's own interface, for calls that must go through it.
  IDVDemuxer* Self() noexcept { return static_cast<IDVDemuxer*>(this); }
  // Publishes the error information of `code` and gives its HRESULT; called under the lock.
  static HRESULT ReportError(uint32_t code) noexcept;

  // The steps of SendData, under its lock. DecodeSent: parses (and decodes) the frame as far as
  // needed; whether its audio was decoded. DiscoverVideo / DiscoverAudio: the stream found in
  // the frame just parsed. QueueFrame: the frame's video copy and audio block, both or neither.
  bool DecodeSent(const BYTE* bytes, LONG size);
  HRESULT DiscoverVideo(const BYTE* bytes, LONG size);
  bool DiscoverAudio();
  HRESULT QueueFrame(IKoMediaData* frame, kocom::ComPtr<IUnknown> videoCopy, bool decoded);
  void DescribeVideoStream();
  void DescribeAudioStream(const AudioHeader& h);
  // What a frame's block holds: the decoder's PCM, the decoder's PCM converted to the stream's
  // rate and channels, or silence.
  enum class FrameAudio { Own, Converted, Silence };
  // Builds the frame's audio block of `pcmBytes` bytes of PCM. Null when no block object could
  // be made.
  kocom::ComPtr<IKoAudioData> BuildAudioBlock(IKoMediaData* frame, FrameAudio kind, uint32_t pcmBytes);
  // Writes the block's PCM; any frame but a converted one ends a run of converted frames.
  void FillAudio(BYTE* pcm, FrameAudio kind, uint32_t pcmBytes);
  // The bytes to decode: a frame of exactly one system's size whose DSF bit names the other (a
  // damaged bit) is decoded from a copy in the decoder's own buffer with the bit its size gives.
  const BYTE* SizeCorrected(const BYTE* bytes, LONG size);
  // PCM bytes of the frame just decoded: its own count when its audio matches the stream, else
  // the nominal count (converted sound, or silence), so the blocks after it keep their sample
  // positions.
  uint32_t FramePcmBytes(bool decoded, FrameAudio* kind) const;

  shell::ObjectMutex m_hMutex;
  std::unique_ptr<dvformat::ClsDVaudio> m_decoder;
  // Made on the first frame of another rate or channel count; its state carries a run of such
  // frames from one block to the next.
  std::unique_ptr<ClsAudioResampler> m_resampler;
  kocom::ComPtr<IKoStreamVideoFormat> m_videoFormat;
  kocom::ComPtr<IKoAudioFormat> m_audioFormat;
  kocom::ComPtr<IKoAudioQueue> m_audioQueue;
  // Class object of the audio blocks, looked up on the first block after a Restart: one
  // registry lookup per stream instead of one per frame.
  kocom::ComPtr<IClassFactory> m_audioDataFactory;
  std::deque<kocom::ComPtr<IUnknown>> m_videoQueue;  // oldest first; each entry one reference
  VARIANT_BOOL m_videoPresent = 0;
  VARIANT_BOOL m_audioPresent = 0;
  VARIANT_BOOL m_videoEnabled = VARIANT_TRUE;
  VARIANT_BOOL m_audioEnabled = VARIANT_TRUE;
  uint8_t m_firstFrameDone = 0;
  AudioHeaderBytes m_audioHeader{};  // zero until the audio stream is discovered
  double m_nextAudioTimeMs = -1.0;   // -1: no time yet
  bool m_streamIs625 = false;        // TV system of the video stream, once discovered
  // Frames and samples per channel queued as audio since the audio stream was last cleared.
  int64_t m_audioFrames = 0;
  int64_t m_audioSamples = 0;
};

}  // namespace kotessel::demux
