#include "DvDecoder.h"

#include <cstring>

#include "CodecLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kofw {
namespace {

AVPixelFormat PixelFormatOf(PictureLayout layout) {
  return layout == PictureLayout::Rgb24 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUYV422;
}

}  // namespace

DvDecoder::DvDecoder() = default;

DvDecoder::~DvDecoder() {
  sws_freeContext(sws_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
}

bool DvDecoder::Open() {
  if (ctx_) return true;
  CodecLog::Install();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
  if (!codec) return false;
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!ctx_ || !frame_ || !packet_) return false;
  ctx_->thread_count = 1;
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    avcodec_free_context(&ctx_);
    return false;
  }
  // The decoder's bit reader may look past the end of its input; it gets a zeroed tail.
  padded_.assign(kDvFrameSize625 + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  return true;
}

bool DvDecoder::Decode(const uint8_t* frame, size_t size) {
  width_ = height_ = 0;
  wide_ = false;
  DvSystem system = SystemOfFrame(frame, size);
  if (system == DvSystem::None || !Open()) return false;
  const size_t frameSize = FrameSizeOf(system);
  std::memcpy(padded_.data(), frame, frameSize);
  std::memset(padded_.data() + frameSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  packet_->data = padded_.data();
  packet_->size = int(frameSize);
  if (avcodec_send_packet(ctx_, packet_) < 0) return false;
  av_frame_unref(frame_);
  if (avcodec_receive_frame(ctx_, frame_) < 0) return false;
  if (frame_->width != kDvWidth || frame_->height != HeightOf(system)) return false;
  width_ = frame_->width;
  height_ = frame_->height;
  AVRational sar = frame_->sample_aspect_ratio;
  wide_ = sar.den > 0 && double(sar.num) * width_ / (double(sar.den) * height_) > 1.6;
  return true;
}

bool DvDecoder::Render(PictureLayout layout, uint8_t* out) {
  if (!width_ || layout == PictureLayout::None || !out) return false;
  sws_ = sws_getCachedContext(sws_, width_, height_, AVPixelFormat(frame_->format), width_, height_,
                              PixelFormatOf(layout), SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
  int pitch[4] = {width_ * BytesPerPixel(layout), 0, 0, 0};
  return sws_scale(sws_, frame_->data, frame_->linesize, 0, height_, dst, pitch) == height_;
}

}  // namespace kofw
