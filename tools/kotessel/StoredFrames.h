// Reading a DV file's frames as stored, through the server as a host does: the opened CTessel with
// its formats, and the frames it hands out unconverted (CompressedVideo on); and frames handed back
// to the server's writer.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "InputSpool.h"
#include "ServerClient.h"
#include "kofw/KoFramework.h"

namespace kotessel::cli {

struct OpenedFile {
  std::unique_ptr<InputSpool> spool;  // standard input or a pipe, as a file the server can open
  kocom::ComPtr<ITessel> tessel;
  kocom::ComPtr<IKoVideoFormat> video;
  kocom::ComPtr<IKoAudioFormat> audio;  // null when the file has no audio
  double frameRate = 0;
  long long frames = 0;
  int frameSize = 0;
  LONG width = 0, height = 0;
  unsigned long long fileSize = 0;  // when opened

  // Bytes at the end that are no whole frame: never read.
  unsigned long long trailingBytes() const {
    const unsigned long long whole =
        static_cast<unsigned long long>(frames) * static_cast<unsigned long long>(frameSize);
    return fileSize > whole ? fileSize - whole : 0;
  }
};

// Opens `path` for reading; throws ServerError naming the file and, where the file system knows,
// why it could not be opened. `spoolFolder`: where standard input or a pipe is spooled (empty:
// $TMPDIR).
OpenedFile openForReading(const std::string& path, const std::string& spoolFolder = {});
// The folder that holds `output` or, for a folder of outputs, the folder itself once it exists:
// where a piped input is spooled. Empty (so $TMPDIR) for standard output.
std::string spoolFolderFor(const std::string& output, bool isFolder);
// The path the server opens for `f`: its spool for a piped input, else `path`.
std::string serverPathOf(const OpenedFile& f, const std::string& path);
// The server says only "File access error" for an input it cannot open; the file system knows why.
std::string whyNotOpened(const std::string& path, HRESULT hr);
std::string whyNotOpened(const std::string& path, const ServerFault& fault);
// The size of the open file now, as the server finds it.
unsigned long long fileSizeNow(ITessel* tessel);
// Says that the bytes after the last whole frame were left out of what a command wrote.
void noteTrailing(const OpenedFile& f, const std::string& path);
// An input that shrank while it was read (frame `shortFrame` came back short): where it ends now.
std::runtime_error cutShort(const OpenedFile& f, const std::string& path, long long shortFrame);
// The next frame as stored, the server's own sample (no copy, unlike ServerClient::readStored);
// null at the end of the file.
kocom::ComPtr<IKoMediaSample> readStoredSample(ITessel* tessel, const std::string& path);
// A file name as the server's CreateFileW reads it back.
kocom::BStr fileName(const std::string& s);
// Text for the server.
kocom::BStr wide(const std::string& s);
// Fills `sample` with a copy of `frame`, marked as a DV frame for the writer.
void stampAsDV(IKoMediaSample* sample, const uint8_t* frame, LONG size);
// The file name as a JSON string: UTF-8, a byte of the name that is not written as its lone
// surrogate, so the name survives the round trip.
std::string jsonFileName(const std::string& file);

}  // namespace kotessel::cli
