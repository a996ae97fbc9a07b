// Encoding RGB24 pictures into DV frames of one TV system and shape through the framework's frame
// converter: the converters (one per worker of EncodeWorkers) and the picture samples they take.
#pragma once

#include "kofw/KoFramework.h"

namespace kotessel::cli {

class PictureEncoding {
 public:
  PictureEncoding(bool is625, bool wide);

  bool is625() const { return is625_; }
  LONG width() const { return width_; }
  LONG height() const { return height_; }
  LONG pictureBytes() const { return width_ * height_ * 3; }

  // A frame converter set up for writing this system and shape.
  kocom::ComPtr<IKoFrameConverter> makeConverter() const;
  // A picture sample with room for one RGB24 picture at *buf; the caller fills it.
  kocom::ComPtr<IKoMediaSample> newPicture(BYTE** buf) const;

 private:
  bool is625_;
  bool wide_;
  LONG width_, height_;
};

}  // namespace kotessel::cli
