// An input DV file opened through the server as a host opens it, and the frames it hands out as
// stored; frames handed back to the server's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ServerClient.h"
#include "kofw/KoFramework.h"

namespace kotessel::cli {

inline constexpr LONG kMediaTypeDVFrame = 202;

kocom::BStr wide(const std::string& s);
// A file name for the server, whatever its bytes.
kocom::BStr fileName(const std::string& s);

struct OpenedFile {
  kocom::ComPtr<ITessel> tessel;
  kocom::ComPtr<IKoVideoFormat> video;
  kocom::ComPtr<IKoAudioFormat> audio;  // null when the file has no audio
  double frameRate = 0;
  long long frames = 0;
  int frameSize = 0;
  LONG width = 0, height = 0;
};

// Why the server could not open `path`: the file system's reason where it has one.
std::string whyNotOpened(const std::string& path, HRESULT hr);
// Opens `path` for reading; throws ServerError naming it.
OpenedFile openForReading(const std::string& path);
// Fills `sample` with a copy of `frame`, marked as a DV frame for the writer.
void stampAsDV(IKoMediaSample* sample, const uint8_t* frame, LONG size);
// The next frame as stored (CompressedVideo on) into `out`; false at the end of the file.
bool readStored(ITessel* tessel, const std::string& path, std::vector<uint8_t>& out);

}  // namespace kotessel::cli
