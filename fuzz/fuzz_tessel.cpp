// A whole file of any content opened by CTessel and read to its end: pictures through the frame
// converter, stored frames, audio in odd block sizes, seeks and skips.
#include <cstdint>
#include <cstdio>

#include "FuzzHost.h"

using kotessel::fuzz::FuzzHost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost& host = FuzzHost::instance();
  const std::string path = host.folder() + "/input.dv";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  kocom::ComPtr<ITessel> tessel;
  if (FAILED(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_ALL, IID_ITessel, tessel.put_void()))) return 0;
  kocom::BStr name(std::u16string(path.begin(), path.end()));
  VARIANT_BOOL isDV = VARIANT_FALSE;
  tessel->ProbeFile(name.get(), &isDV);
  if (FAILED(tessel->OpenFile(name.get()))) return 0;

  kocom::ComPtr<IUnknown> block;
  for (int i = 0; i < 6; ++i) {
    tessel->put_CompressedVideo(i & 1 ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(tessel->ReadVideo(block.put())) || !block) break;
  }
  for (int i = 0; i < 64; ++i) {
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
