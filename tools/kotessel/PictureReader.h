// What encode reads: each input as a picture sample of the framework (RGB24, the clip's size), from
// a PNG or PPM file, as the raw RGB24 frames of a stream, or filled by the host (the Python module).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kofw/KoFramework.h"

namespace kotessel::cli {

class PictureReader {
 public:
  PictureReader(LONG width, LONG height) : width_(width), height_(height) {}
  LONG pictureBytes() const { return width_ * height_ * 3; }

  // The picture in `path`; throws naming it when it cannot be read or is not of the clip's size.
  kocom::ComPtr<IKoMediaSample> readFile(const std::string& path) const;
  // The next raw frame of `in` (standard input in messages); null at its end.
  kocom::ComPtr<IKoMediaSample> readRaw(FILE* in) const;
  // The raw frame at byte `at` of the regular file `fd` (standard input in messages), read with
  // pread so workers read frames apart; throws when the file ends inside it.
  kocom::ComPtr<IKoMediaSample> readRawAt(int fd, int64_t at) const;
  // A picture sample of one picture (with room for `room` bytes at `*buf` when that is more); the
  // caller fills `*buf`.
  kocom::ComPtr<IKoMediaSample> newPicture(BYTE** buf, size_t room = 0) const;

 private:
  LONG width_, height_;
};

}  // namespace kotessel::cli
