// The convert step of encode: frame converters of the framework (one per worker of
// EncodeWorkers) set up to encode RGB24 pictures into DV frames of one TV system and shape.
#pragma once

#include "kofw/KoFramework.h"

namespace kotessel::cli {

class PictureEncoding {
 public:
  PictureEncoding(bool is625, bool wide) : is625_(is625), wide_(wide) {}

  // A frame converter set up for writing this system and shape.
  kocom::ComPtr<IKoFrameConverter> makeConverter() const;

 private:
  bool is625_;
  bool wide_;
};

}  // namespace kotessel::cli
