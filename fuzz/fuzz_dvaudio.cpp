// One DV frame of any bytes and length through the audio decoder; the decoded PCM must lie
// inside the decoder's buffer (every byte of it is read).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dvformat/ClsDVaudio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ClsDVaudio* decoder = [] {
    auto* d = new ClsDVaudio;
    if (!d->Init(nullptr, 0, nullptr, 0)) std::abort();
    return d;
  }();
  // An exact-size copy, so any read past the caller's frame is caught.
  std::vector<uint8_t> frame(data, data + size);
  const int ok = decoder->DecodeFrame(frame.empty() ? reinterpret_cast<const uint8_t*>("") : frame.data(),
                                      static_cast<int32_t>(frame.size()), nullptr, 0);
  if (decoder->pcmBytes < 0 || decoder->pcmBytes > 7776) std::abort();
  if (ok) {
    volatile int sum = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(decoder->pcmBuffer);
    for (int i = 0; i < decoder->pcmBytes; ++i) sum += bytes[i];
  }
  return 0;
}
