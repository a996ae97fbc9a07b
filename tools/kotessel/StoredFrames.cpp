#include "StoredFrames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kotessel::cli {

using kocom::BStr;
using kocom::ComPtr;

BStr fileName(const std::string& s) { return BStr(ServerClient::fileNameToWide(s)); }

std::string whyNotOpened(const std::string& path, HRESULT hr) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return ServerClient::describe(hr);
}

OpenedFile openForReading(const std::string& path) {
  OpenedFile f;
  f.tessel = ServerClient::createTessel();
  const HRESULT opened = f.tessel->OpenFile(fileName(path).get());
  if (FAILED(opened)) throw ServerError(path + ": " + whyNotOpened(path, opened));
  ComPtr<IUnknown> unk;
  ServerClient::check(f.tessel->get_videoFormat(unk.put()), path);
  f.video = unk.query<IKoVideoFormat>();
  if (!f.video) throw ServerError(path + ": the server gave no video format");
  f.video->GetFrameRate(&f.frameRate);
  f.video->GetWidth(&f.width);
  f.video->GetHeight(&f.height);
  LONG tracks = 0;
  f.tessel->get_audioTracksCount(&tracks);
  if (tracks > 0) {
    ServerClient::check(f.tessel->get_audioFormat(unk.put()), path);
    f.audio = unk.query<IKoAudioFormat>();
  }
  double durationMs = 0;
  f.tessel->get_videoDuration(&durationMs);
  f.frames = f.frameRate > 0 ? std::llround(durationMs * f.frameRate / 1000.0) : 0;
  f.frameSize = f.height == 576 ? 144000 : 120000;
  return f;
}

bool readStored(ITessel* tessel, const std::string& path, std::vector<uint8_t>& out) {
  ComPtr<IUnknown> unk;
  ServerClient::check(tessel->ReadVideo(unk.put()), path);
  auto sample = unk.query<IKoMediaSample>();
  if (!sample) return false;
  BYTE* data = nullptr;
  LONG size = 0;
  sample->GetBuffer(&data);
  sample->GetSize(&size);
  if (!data || size <= 0) return false;
  out.assign(data, data + size);
  return true;
}

ComPtr<IKoMediaSample> readStoredSample(ITessel* tessel, const std::string& path) {
  ComPtr<IUnknown> unk;
  ServerClient::check(tessel->ReadVideo(unk.put()), path);
  return unk ? unk.query<IKoMediaSample>() : ComPtr<IKoMediaSample>();
}

std::string jsonFileName(const std::string& file) {
  std::string name = "\"";
  const std::u16string units = ServerClient::fileNameToWide(file);
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < units.size();
    if (c == u'"' || c == u'\\') name += '\\';
    if (c < 0x20 || (c >= 0xDC80 && c <= 0xDCFF)) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      name += esc;
      continue;
    }
    name += ServerClient::toUtf8(std::u16string_view(units).substr(i, pair ? 2 : 1));
    if (pair) ++i;
  }
  return name + '"';
}

}  // namespace kotessel::cli
