/*
 * Turns one input picture into a framework sample of RGB24 pixels. The reading methods get their
 * sample from newPicture and fill its buffer in place; they differ in the source: a file by path,
 * the next frame of a stream, or the frame at a given offset. The object holds just the picture's
 * width and height.
 */
#include "PictureReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

#include "Picture.h"
#include "ServerClient.h"

namespace kotessel::cli {

kocom::ComPtr<IKoMediaSample> PictureReader::newPicture(BYTE** buf, size_t room) const {
  auto sample = ServerClient::createSample().query<IKoMediaSample>();
  // A PNG is unfiltered in this buffer, with one filter byte a row besides the pixels: 720x576 is
  // 1244160 bytes of picture but needs 1244736 of room. SetSize below still gives the picture's
  // bytes alone.
  sample->Allocate(static_cast<LONG>(std::max(room, static_cast<size_t>(pictureBytes()))));
  *buf = nullptr;
  sample->GetBuffer(buf);
  if (!*buf) throw ServerError("KoFramework.KoMediaData: no sample buffer");
  sample->SetSize(pictureBytes());
  sample->SetMediaType(KOFW_MEDIA_PICTURE);
  sample->SetFourCC(KOFW_FOURCC_RGB3);
  sample->SetPictureSize(width_, height_);
  return sample;
}

kocom::ComPtr<IKoMediaSample> PictureReader::readFile(const std::string& path) const {
  BYTE* buf = nullptr;
  auto sample = newPicture(&buf, Picture::readRoom(width_, height_));
  Picture::readFileInto(path, width_, height_, buf);
  return sample;
}

kocom::ComPtr<IKoMediaSample> PictureReader::readRaw(FILE* in) const {
  BYTE* buf = nullptr;
  auto sample = newPicture(&buf);
  const size_t bytes = static_cast<size_t>(pictureBytes());
  const size_t got = std::fread(buf, 1, bytes, in);
  if (got == bytes) return sample;
  if (got != 0) throw std::runtime_error("standard input: the last raw RGB24 frame is cut short");
  // Nothing read is the ordinary end of input unless the stream has its error flag set; the null
  // returned below tells the caller to stop.
  if (std::ferror(in)) throw std::runtime_error(std::string("standard input: ") + std::strerror(errno));
  return {};
}

kocom::ComPtr<IKoMediaSample> PictureReader::readRawAt(int fd, int64_t at) const {
  BYTE* buf = nullptr;
  auto sample = newPicture(&buf);
  const size_t bytes = static_cast<size_t>(pictureBytes());
  size_t got = 0;
  while (got < bytes) {
    // pread may return less than asked and leaves the descriptor's offset alone, so each pass
    // resumes at `at + got`.
    const ssize_t n = ::pread(fd, buf + got, bytes - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("standard input: ") + std::strerror(errno));
    if (n == 0) throw std::runtime_error("standard input: the last raw RGB24 frame is cut short");
    got += static_cast<size_t>(n);
  }
  return sample;
}

}  // namespace kotessel::cli
