// Decodes DV25 frames into pictures (libavcodec's dvvideo, one thread, plus swscale). It lives in
// the codec module; its methods are virtual so the framework module calls them without linking it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DvSystem.h"
#include "PictureLayout.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace kofw {

class DvDecoder {
 public:
  DvDecoder();
  virtual ~DvDecoder();
  DvDecoder(const DvDecoder&) = delete;
  DvDecoder& operator=(const DvDecoder&) = delete;

  // Decodes one frame. False for anything that is not a whole DV25 frame (no signature, cut
  // short, empty) or that the decoder rejects; the previous picture is then forgotten.
  virtual bool Decode(const uint8_t* frame, size_t size);

  int width() const { return width_; }
  int height() const { return height_; }
  // 16:9 display, from the frame's video control pack as the decoder reads it.
  bool wide() const { return wide_; }

  // Writes the last decoded picture in `layout` to `out`, PictureBytes(layout, width, height)
  // bytes. False when there is no picture.
  virtual bool Render(PictureLayout layout, uint8_t* out);

 private:
  bool Open();

  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  std::vector<uint8_t> padded_;
  int width_ = 0;
  int height_ = 0;
  bool wide_ = false;
};

}  // namespace kofw
