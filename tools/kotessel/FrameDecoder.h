// One frame converter of the framework set to RGB24: stored DV frames in, pictures out. One per
// thread; the converter lives as long as the object.
#pragma once

#include "Picture.h"
#include "kofw/KoFramework.h"

namespace kotessel::cli {

class FrameDecoder {
 public:
  // Throws ServerError when the framework cannot make a converter.
  FrameDecoder();

  // The picture of one DV frame sample; false when the frame does not decode. `picture` is left
  // as the converter's buffer says: width, height, top row first.
  bool decode(IKoMediaSample* frame, Picture& picture);
  // The same without a copy: the converter's sample stays valid until the next call.
  bool decode(IKoMediaSample* frame, int& width, int& height, const uint8_t*& rgb);

 private:
  kocom::ComPtr<IKoFrameConverter> converter_;
  kocom::ComPtr<IKoMediaSample> last_;
};

}  // namespace kotessel::cli
