// A host program for Windows, against the installed server: it opens a DV file by ProgID through
// the platform's COM runtime, prints what the server reads from it, the peak level of each audio
// channel over the first second and the size of the first decoded picture. It reads only.
//
//   kotessel_example.exe FILE.dv
//
// The installer registers both bitnesses; a 32-bit build of this program uses the x86 server in
// Program Files (x86), a 64-bit one the x64 server in Program Files.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "kocom/atl/BStr.h"
#include "kocom/atl/ComPtr.h"
#include "kofw/KoFramework.h"
#include "kotessel/KoTessel.h"

namespace {

using kocom::BStr;
using kocom::ComPtr;

std::string narrow(const wchar_t* s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Throws with the server's own message (its error information) when hr failed.
void check(HRESULT hr, const std::string& what) {
  if (SUCCEEDED(hr)) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string message = std::string("error ") + code;
  ComPtr<IErrorInfo> info;
  BStr text;
  if (GetErrorInfo(0, info.put()) == S_OK && info && SUCCEEDED(info->GetDescription(text.put())) && text.get())
    message = narrow(text.get()) + " (" + code + ")";
  throw std::runtime_error(what + ": " + message);
}

template <class T>
ComPtr<T> query(IUnknown* p) {
  ComPtr<T> r;
  if (p) p->QueryInterface(uuidof<T>(), r.put_void());
  return r;
}

// A media sample's bytes (empty for none).
std::vector<uint8_t> bytes(IUnknown* unknown) {
  std::vector<uint8_t> out;
  ComPtr<IKoMediaSample> sample = query<IKoMediaSample>(unknown);
  BYTE* data = nullptr;
  LONG size = 0;
  if (sample && SUCCEEDED(sample->GetBuffer(&data)) && SUCCEEDED(sample->GetSize(&size)) && data && size > 0)
    out.assign(data, data + size);
  return out;
}

int run(const wchar_t* input) {
  const std::string name = narrow(input);
  CLSID clsid{};
  check(CLSIDFromProgID(L"KoTessel.Tessel", &clsid), "KoTessel.Tessel");
  ComPtr<ITessel> tessel;
  check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<ITessel>(), tessel.put_void()),
        "KoTessel.Tessel");
  // Pictures decoded by the framework's frame converter, not DV frames as stored.
  check(tessel->put_CompressedVideo(VARIANT_FALSE), name);
  check(tessel->OpenFile(BStr(input).get()), name);

  ComPtr<IUnknown> unk;
  check(tessel->get_videoFormat(unk.put()), name);
  ComPtr<IKoVideoFormat> video = query<IKoVideoFormat>(unk.get());
  if (!video) throw std::runtime_error(name + ": no video format");
  LONG width = 0, height = 0;
  double fps = 0, durationMs = 0;
  ULONG fourcc = 0;
  video->GetWidth(&width);
  video->GetHeight(&height);
  video->GetFrameRate(&fps);
  video->GetFourCC(&fourcc);
  tessel->get_videoDuration(&durationMs);
  const char cc[5] = {char(fourcc), char(fourcc >> 8), char(fourcc >> 16), char(fourcc >> 24), 0};
  std::printf("%s\n  video     %ldx%ld, %.5g fps, %s\n  duration  %.3f ms\n", name.c_str(), long(width), long(height),
              fps, cc, durationMs);

  LONG tracks = 0;
  tessel->get_audioTracksCount(&tracks);
  if (tracks > 0) {
    check(tessel->get_audioFormat(unk.put()), name);
    ComPtr<IKoAudioFormat> audio = query<IKoAudioFormat>(unk.get());
    if (!audio) throw std::runtime_error(name + ": no audio format");
    LONG rate = 0, channels = 0, bits = 0;
    audio->GetSampleRate(&rate);
    audio->GetChannels(&channels);
    audio->GetBitsPerSample(&bits);
    std::printf("  audio     %ld Hz, %ld channels, %ld bits\n", long(rate), long(channels), long(bits));
    // One second, in blocks of any length: each starts with the wave format header of its samples.
    std::vector<int> peak(static_cast<size_t>(channels > 0 ? channels : 1), 0);
    LONG read = 0;
    while (read < rate) {
      check(tessel->ReadAudioSamples(rate - read, unk.put()), name);
      const std::vector<uint8_t> block = bytes(unk.get());
      if (block.size() <= KOFW_AUDIO_HEADER_SIZE) break;  // the file ends before a second
      for (size_t at = KOFW_AUDIO_HEADER_SIZE, i = 0; at + 1 < block.size(); at += 2, ++i) {
        const int value = std::abs(static_cast<int>(static_cast<int16_t>(block[at] | block[at + 1] << 8)));
        int& p = peak[i % peak.size()];
        if (value > p) p = value;
      }
      read += static_cast<LONG>((block.size() - KOFW_AUDIO_HEADER_SIZE) / (2 * peak.size()));
    }
    std::printf("  peak      ");
    for (int p : peak) std::printf(p ? "%.1f dBFS  " : "silent  ", 20 * std::log10(p / 32768.0));
    std::printf("(first %ld samples)\n", long(read));
  }

  check(tessel->Seek(0), name);
  check(tessel->ReadVideo(unk.put()), name);
  std::printf("  picture   %zu bytes decoded from frame 0\n", bytes(unk.get()).size());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kotessel_example FILE.dv\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int status = 1;
  try {
    status = run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kotessel_example: %s\n", e.what());
  }
  CoUninitialize();
  return status;
}
