// Reading a DV file's frames as stored, through the server as a host does: the opened CTessel with
// its formats, and the frames it hands out unconverted (CompressedVideo on).
#pragma once

#include <string>
#include <vector>

#include "ServerClient.h"
#include "kofw/KoFramework.h"

namespace kotessel::cli {

struct OpenedFile {
  kocom::ComPtr<ITessel> tessel;
  kocom::ComPtr<IKoVideoFormat> video;
  kocom::ComPtr<IKoAudioFormat> audio;  // null when the file has no audio
  double frameRate = 0;
  long long frames = 0;
  int frameSize = 0;
  LONG width = 0, height = 0;
};

// Opens `path` for reading; throws ServerError naming the file and, where the file system knows,
// why it could not be opened.
OpenedFile openForReading(const std::string& path);
// The server says only "File access error" for an input it cannot open; the file system knows why.
std::string whyNotOpened(const std::string& path, HRESULT hr);
// The next frame as stored (CompressedVideo on) into `out`; false at the end of the file.
bool readStored(ITessel* tessel, const std::string& path, std::vector<uint8_t>& out);
// The next frame as stored, the server's own sample (no copy); null at the end of the file.
kocom::ComPtr<IKoMediaSample> readStoredSample(ITessel* tessel, const std::string& path);
// A file name as the server's CreateFileW reads it back.
kocom::BStr fileName(const std::string& s);
// The file name as a JSON string: UTF-8, a byte of the name that is not written as its lone
// surrogate, so the name survives the round trip.
std::string jsonFileName(const std::string& file);

}  // namespace kotessel::cli
