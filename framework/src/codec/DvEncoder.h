// Encodes pictures into DV25 frames (libavcodec's dvvideo, one thread, plus swscale). It lives in
// the codec module; its methods are virtual so the framework module calls them without linking it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DvSystem.h"
#include "PictureLayout.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace kofw {

class DvEncoder {
 public:
  DvEncoder();
  virtual ~DvEncoder();
  DvEncoder(const DvEncoder&) = delete;
  DvEncoder& operator=(const DvEncoder&) = delete;

  // Encodes a packed top-down picture of width x height in `layout` (its rows `pitch` bytes
  // apart) as one frame of `system`, scaling when the sizes differ. `out` takes
  // FrameSizeOf(system) bytes. False when nothing was written.
  virtual bool Encode(const uint8_t* picture, int width, int height, size_t pitch, PictureLayout layout,
                      DvSystem system, bool wide, uint8_t* out);

  // Encode's two steps, which the benchmarks time apart: the picture into the codec's own YUV
  // frame (swscale), then that frame into `out`.
  bool Convert(const uint8_t* picture, int width, int height, size_t pitch, PictureLayout layout, DvSystem system,
               bool wide);
  bool Compress(DvSystem system, uint8_t* out);

 private:
  bool Open(DvSystem system, bool wide);
  void Close();

  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  DvSystem system_ = DvSystem::None;
  bool wide_ = false;
  int64_t pts_ = 0;
};

}  // namespace kofw
