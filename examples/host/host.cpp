// A host program as a third party writes it against an installed KoTessel: it opens a DV file by
// ProgID through the kocom runtime, prints what the server reads from it and writes the first
// second of its audio as a 16-bit PCM WAV file.
//
//   host FILE.dv OUT.wav
//
// The modules must be registered first (`kotessel register`, or `kocom-regsvr` on each of
// KoFramework.so and KoTessel.so); the registry is $KOCOM_REGISTRY or the user's default.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "kocom/kocom.h"
#include "kofw/KoFramework.h"
#include "kotessel/KoTessel.h"

namespace {

using kocom::BStr;
using kocom::ComPtr;

// Every audio block starts with the wave format header of its samples (KOFW_AUDIO_HEADER_SIZE bytes).
constexpr size_t kAudioHeaderBytes = KOFW_AUDIO_HEADER_SIZE;

std::u16string widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(std::u16string_view s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Throws with the server's own message (its error information) when hr failed.
void check(HRESULT hr, const std::string& what) {
  if (SUCCEEDED(hr)) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  std::string message = std::string("error ") + code;
  ComPtr<IErrorInfo> info;
  BStr text;
  if (GetErrorInfo(0, info.put()) == S_OK && info && SUCCEEDED(info->GetDescription(text.put())) && !text.empty())
    message = narrow(text.view()) + " (" + code + ")";
  throw std::runtime_error(what + ": " + message);
}

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

std::vector<uint8_t> wav(const std::vector<uint8_t>& pcm, uint32_t rate, uint16_t channels) {
  std::vector<uint8_t> out;
  const auto tag = [&out](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF");
  put32(out, static_cast<uint32_t>(36 + pcm.size()));
  tag("WAVE");
  tag("fmt ");
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * channels * 2);
  put16(out, channels * 2);
  put16(out, 16);
  tag("data");
  put32(out, static_cast<uint32_t>(pcm.size()));
  out.insert(out.end(), pcm.begin(), pcm.end());
  return out;
}

// Written beside the output under a temporary name and linked to the final name when complete,
// so a failure never leaves a torn file under the name the user gave. link() refuses a name that
// exists, so nothing that was there (a file, /dev/null) is replaced.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wbx");
  if (!f) throw std::runtime_error(temp + ": " + std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || ::link(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temp.c_str());
    throw std::runtime_error(path + ": " + (error == EEXIST ? "exists; not replaced" : std::strerror(error)));
  }
  std::remove(temp.c_str());
}

int run(const std::string& input, const std::string& output) {
  CLSID clsid;
  check(CLSIDFromProgID(u"KoTessel.Tessel", &clsid), "KoTessel.Tessel");
  ComPtr<ITessel> tessel;
  check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, tessel.put_void()), "KoTessel.Tessel");
  check(tessel->OpenFile(BStr(widen(input)).get()), input);

  ComPtr<IUnknown> unk;
  check(tessel->get_videoFormat(unk.put()), input);
  auto video = unk.try_query<IKoVideoFormat>();
  if (!video) throw std::runtime_error(input + ": no video format");
  LONG width = 0, height = 0;
  double fps = 0, durationMs = 0;
  ULONG fourcc = 0;
  video->GetWidth(&width);
  video->GetHeight(&height);
  video->GetFrameRate(&fps);
  video->GetFourCC(&fourcc);
  tessel->get_videoDuration(&durationMs);
  const char cc[5] = {char(fourcc), char(fourcc >> 8), char(fourcc >> 16), char(fourcc >> 24), 0};
  std::printf("%s\n  video     %dx%d, %.5g fps, %s\n  duration  %.3f ms\n", input.c_str(), width, height, fps, cc,
              durationMs);

  LONG tracks = 0;
  tessel->get_audioTracksCount(&tracks);
  if (tracks < 1) throw std::runtime_error(input + ": the file has no audio");
  check(tessel->get_audioFormat(unk.put()), input);
  auto audio = unk.try_query<IKoAudioFormat>();
  if (!audio) throw std::runtime_error(input + ": no audio format");
  LONG rate = 0, channels = 0, bits = 0;
  audio->GetSampleRate(&rate);
  audio->GetChannels(&channels);
  audio->GetBitsPerSample(&bits);
  std::printf("  audio     %d Hz, %d channels, %d bits\n", rate, channels, bits);

  // One second: the server hands out blocks of any length, so ask for what is still missing.
  const size_t wanted = static_cast<size_t>(rate) * static_cast<size_t>(channels) * 2;
  std::vector<uint8_t> pcm;
  while (pcm.size() < wanted) {
    const LONG missing = static_cast<LONG>((wanted - pcm.size()) / (static_cast<size_t>(channels) * 2));
    check(tessel->ReadAudioSamples(missing, unk.put()), input);
    auto block = unk.try_query<IKoMediaSample>();
    BYTE* data = nullptr;
    LONG size = 0;
    if (!block || FAILED(block->GetBuffer(&data)) || FAILED(block->GetSize(&size)) || !data ||
        static_cast<size_t>(size) <= kAudioHeaderBytes)
      break;  // the file ends before a second
    pcm.insert(pcm.end(), data + kAudioHeaderBytes, data + size);
  }
  if (pcm.size() > wanted) pcm.resize(wanted);
  writeFile(output, wav(pcm, static_cast<uint32_t>(rate), static_cast<uint16_t>(channels)));
  std::printf("  wrote     %zu samples to %s\n", pcm.size() / (static_cast<size_t>(channels) * 2), output.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE.dv OUT.wav\n", argv[0]);
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "host: %s\n", e.what());
    return 1;
  }
}
