// A whole file of any content opened by CTessel and read to its end: one picture through the
// frame converter now and then, stored frames, audio in odd block sizes, seeks and skips. One object serves
// every input (closed and reopened), as a host that plays one file after another keeps it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzHost.h"
#include "FuzzScratch.h"

using kotessel::fuzz::FuzzHost;
using kotessel::fuzz::FuzzScratch;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost::instance();
  static kocom::ComPtr<ITessel> tessel = [] {
    kocom::ComPtr<ITessel> t;
    if (FAILED(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_ALL, IID_ITessel, t.put_void()))) std::abort();
    return t;
  }();
  const std::string path = FuzzScratch::instance().replace("input.dv", data, size);
  kocom::BStr name(std::u16string(path.begin(), path.end()));
  VARIANT_BOOL isDV = VARIANT_FALSE;
  tessel->ProbeFile(name.get(), &isDV);
  if (FAILED(tessel->OpenFile(name.get()))) {
    tessel->CloseFile();
    return 0;
  }

  // Decoding a picture costs more than all the rest: one input in eight (by length, which the
  // mutations keep changing) takes its first frame through the converter, the others as stored.
  const bool picture = size % 8 == 0;
  kocom::ComPtr<IUnknown> block;
  for (int i = 0; i < 4; ++i) {
    tessel->put_CompressedVideo(i == 0 && picture ? VARIANT_FALSE : VARIANT_TRUE);
    if (FAILED(tessel->ReadVideo(block.put())) || !block) break;
  }
  for (int i = 0; i < 24; ++i) {
    if (FAILED(tessel->ReadAudioSamples(i % 3 == 0 ? 0 : 997 + i, block.put())) || !block) break;
  }
  double duration = 0;
  tessel->get_videoDuration(&duration);
  tessel->Seek(duration / 2 + 3.3);
  tessel->ReadAudio(21.5, block.put());
  tessel->ReadVideo(block.put());
  tessel->SkipAudio(-1);
  tessel->SkipVideo(-15.2);
  tessel->ReadVideo(block.put());
  tessel->CloseFile();
  return 0;
}
