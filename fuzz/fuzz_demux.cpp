// A stream of DV frames of any content through CDVDemuxer::SendData, with audio taken out by
// sample count and duration. The first byte picks the frame size; a short tail is sent short.
#include <cstdint>

#include "FuzzHost.h"

using kotessel::fuzz::FuzzHost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost& host = FuzzHost::instance();
  kocom::ComPtr<IDVDemuxer> demuxer;
  if (FAILED(CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_ALL, IID_IDVDemuxer, demuxer.put_void()))) return 0;
  if (size == 0) return 0;
  const size_t frameSize = (size > 3 && (data[3] & 0x80)) ? 144000 : 120000;
  for (size_t off = 0, n = 0; off < size && n < 8; off += frameSize, ++n) {
    const size_t len = size - off < frameSize ? size - off : frameSize;
    auto sample = host.frameSample(data + off, len);
    if (n & 1) sample->SetDiscontinuity(-1);
    if (n == 2) sample->SetTime(1000.0);
    LONG found = 0;
    demuxer->SendData(sample.get(), &found);
    kocom::ComPtr<IUnknown> out;
    demuxer->ReceiveAudioSamples(static_cast<LONG>(data[off % size]) * 37, out.put());
    demuxer->ReceiveAudio(13.7, out.put());
    demuxer->ReceiveVideo(out.put());
    if (n == 4) demuxer->put_StreamEnabled(1, VARIANT_FALSE);
  }
  kocom::ComPtr<IUnknown> rest;
  demuxer->ReceiveAudioSamples(0, rest.put());
  return 0;
}
