/*
 * Opens stored DV files through the server and describes them for the commands. `openForReading`
 * fills an `OpenedFile` with the server object, the formats and the sizes, going through a spool
 * where the path needs one; the other functions read samples from it, stamp raw frames as DV
 * samples, or put into words why a file failed to open or ended early. File names cross to the
 * server as UTF-16, and `jsonFileName` writes them out as JSON strings.
 */
#include "StoredFrames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "dvformat/DVFrame.h"

namespace kotessel::cli {

using kocom::BStr;
using kocom::ComPtr;

BStr fileName(const std::string& s) { return BStr(ServerClient::fileNameToWide(s)); }
BStr wide(const std::string& s) { return BStr(ServerClient::toUtf16(s)); }

// Copies `size` bytes, so `frame` must hold at least that many. The buffer is fetched after
// Allocate, which makes it, and the sample does not refer to `frame` afterwards.
void stampAsDV(IKoMediaSample* sample, const uint8_t* frame, LONG size) {
  sample->Allocate(size);
  BYTE* buf = nullptr;
  sample->GetBuffer(&buf);
  if (!buf) throw ServerError("KoFramework.KoMediaData: no sample buffer");
  std::memcpy(buf, frame, static_cast<size_t>(size));
  sample->SetSize(size);
  sample->SetMediaType(KOFW_MEDIA_DV_FRAME);
}

// Asks the server on every call, so `cutShort` sees the size as it is by then and not the one kept
// at opening. Gives 0 when the answer is not a VT_UI8.
unsigned long long fileSizeNow(ITessel* tessel) {
  VARIANT size;
  VariantInit(&size);
  tessel->GetAddParam(BStr(ServerClient::toUtf16("FileSize")).get(), &size);
  const unsigned long long bytes = size.vt == VT_UI8 ? size.ullVal : 0;
  VariantClear(&size);
  return bytes;
}

void noteTrailing(const OpenedFile& f, const std::string& path) {
  if (const unsigned long long bytes = f.trailingBytes(); bytes > 0)
    std::fprintf(stderr, "kotessel: %s: the last %llu bytes are no whole frame; left out\n", path.c_str(), bytes);
}

// Frames count from 0, so the number of whole frames left is also the index of the first
// incomplete one. With 120000-byte frames and 1260000 bytes left, 10 are whole and the file ends
// in frame 10, even if the read failed only at 12.
std::runtime_error cutShort(const OpenedFile& f, const std::string& path, long long shortFrame) {
  const long long whole = static_cast<long long>(fileSizeNow(f.tessel.get()) / static_cast<unsigned>(f.frameSize));
  return std::runtime_error(path + ": the file was cut short while it was read: it ends in frame " +
                            std::to_string(std::min(whole, shortFrame)) + " of " + std::to_string(f.frames));
}

std::string whyNotOpened(const std::string& path, HRESULT hr) { return whyNotOpened(path, ServerClient::fault(hr)); }

// The first cause that fits wins, from the path itself to its type and size; the server's own text
// is the last resort. `errno` is read straight after the call that set it.
std::string whyNotOpened(const std::string& path, const ServerFault& fault) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  if (S_ISFIFO(st.st_mode)) return "is a pipe, not a file the server can read";
  if (S_ISSOCK(st.st_mode)) return "is a socket, not a file the server can read";
  if (S_ISCHR(st.st_mode)) return "is a character device, not a file the server can read";
  if (S_ISREG(st.st_mode) && st.st_size == 0) return "is empty (0 bytes)";
  return fault.text();
}

// An empty result means no folder to suggest. An output folder that does not exist yet falls back
// to its parent: "new/parts" gives "new" if that is a directory, and a bare "out.dv" gives ".".
std::string spoolFolderFor(const std::string& output, bool isFolder) {
  if (output == "-") return {};
  std::error_code ec;
  if (isFolder && std::filesystem::is_directory(output, ec)) return output;
  const std::filesystem::path parent = std::filesystem::path(output).parent_path();
  if (parent.empty()) return ".";
  return std::filesystem::is_directory(parent, ec) ? parent.string() : std::string();
}

OpenedFile openForReading(const std::string& path, const std::string& spoolFolder) {
  OpenedFile f;
  if (InputSpool::needed(path)) f.spool = std::make_unique<InputSpool>(path, spoolFolder);
  f.tessel = ServerClient::createTessel();
  const HRESULT opened = f.tessel->OpenFile(fileName(f.spool ? f.spool->serverPath() : path).get());
  if (FAILED(opened)) {
    const ServerFault fault = ServerClient::fault(opened);
    // With a spool the server was given another file, so checks on `path` would explain the wrong
    // one; the server's text is used instead.
    throw ServerError(path + ": " + (f.spool ? fault.text() : whyNotOpened(path, fault)), fault);
  }
  ComPtr<IUnknown> unk;
  ServerClient::check(f.tessel->get_videoFormat(unk.put()), path);
  f.video = unk.try_query<IKoVideoFormat>();
  if (!f.video) throw ServerError(path + ": the server gave no video format");
  f.video->GetFrameRate(&f.frameRate);
  f.video->GetWidth(&f.width);
  f.video->GetHeight(&f.height);
  LONG tracks = 0;
  f.tessel->get_audioTracksCount(&tracks);
  if (tracks > 0) {
    ServerClient::check(f.tessel->get_audioFormat(unk.put()), path);
    f.audio = unk.try_query<IKoAudioFormat>();
  }
  double durationMs = 0;
  f.tessel->get_videoDuration(&durationMs);
  // Rounded, since a duration in milliseconds may fall just short of a whole frame: 10000 ms at 25
  // frames a second is 250. A rate of 0 gives 0 frames.
  f.frames = f.frameRate > 0 ? std::llround(durationMs * f.frameRate / 1000.0) : 0;
  f.frameSize = kotessel::dvformat::TvSystemOf(f.height == kotessel::dvformat::kHeight625).frameSize;
  f.fileSize = fileSizeNow(f.tessel.get());
  return f;
}

std::string serverPathOf(const OpenedFile& f, const std::string& path) {
  return f.spool ? f.spool->serverPath() : path;
}

// Null means either that the server gave no frame or that what it gave has no `IKoMediaSample`.
ComPtr<IKoMediaSample> readStoredSample(ITessel* tessel, const std::string& path) {
  ComPtr<IUnknown> unk;
  ServerClient::check(tessel->ReadVideo(unk.put()), path);
  return unk ? unk.try_query<IKoMediaSample>() : ComPtr<IKoMediaSample>();
}

std::string jsonFileName(const std::string& file) {
  std::string name = "\"";
  const std::u16string units = ServerClient::fileNameToWide(file);
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    // A high surrogate is converted together with the unit after it, which the loop then skips, so
    // a pair's low half never reaches the escape test below.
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
