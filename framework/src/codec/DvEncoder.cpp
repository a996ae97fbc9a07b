#include "DvEncoder.h"

#include <cstring>

#include "CodecLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kofw {

DvEncoder::DvEncoder() = default;

DvEncoder::~DvEncoder() {
  Close();
  sws_freeContext(sws_);
}

void DvEncoder::Close() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
  system_ = DvSystem::None;
}

bool DvEncoder::Open(DvSystem system, bool wide) {
  if (ctx_ && system == system_ && wide == wide_) return true;
  Close();
  CodecLog::Install();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (!codec) return false;
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!ctx_ || !frame_ || !packet_) {
    Close();
    return false;
  }
  const bool is625 = system == DvSystem::System625_50;
  int num, den;
  FrameRateOf(system, &num, &den);
  ctx_->width = kDvWidth;
  ctx_->height = HeightOf(system);
  // IEC 61834 DV25 samples chroma 4:2:0 in 625/50 and 4:1:1 in 525/60.
  ctx_->pix_fmt = is625 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
  ctx_->time_base = AVRational{den, num};
  ctx_->framerate = AVRational{num, den};
  // The encoder marks 16:9 from the display shape the pixel aspect gives.
  ctx_->sample_aspect_ratio =
      is625 ? (wide ? AVRational{64, 45} : AVRational{16, 15}) : (wide ? AVRational{32, 27} : AVRational{8, 9});
  ctx_->thread_count = 1;
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    Close();
    return false;
  }
  frame_->format = ctx_->pix_fmt;
  frame_->width = ctx_->width;
  frame_->height = ctx_->height;
  if (av_frame_get_buffer(frame_, 0) < 0) {
    Close();
    return false;
  }
  system_ = system;
  wide_ = wide;
  return true;
}

bool DvEncoder::Encode(const uint8_t* picture, int width, int height, size_t pitch, PictureLayout layout,
                       DvSystem system, bool wide, uint8_t* out) {
  return Convert(picture, width, height, pitch, layout, system, wide) && Compress(system, out);
}

bool DvEncoder::Convert(const uint8_t* picture, int width, int height, size_t pitch, PictureLayout layout,
                        DvSystem system, bool wide) {
  if (!picture || width <= 0 || height <= 0 || system == DvSystem::None || layout == PictureLayout::None ||
      pitch < size_t(width) * BytesPerPixel(layout))
    return false;
  if (!Open(system, wide)) return false;
  if (av_frame_make_writable(frame_) < 0) return false;
  const AVPixelFormat src = layout == PictureLayout::Rgb24 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUYV422;
  sws_ = sws_getCachedContext(sws_, width, height, src, ctx_->width, ctx_->height, ctx_->pix_fmt, SWS_BICUBIC, nullptr,
                              nullptr, nullptr);
  if (!sws_) return false;
  const uint8_t* srcPlanes[4] = {picture, nullptr, nullptr, nullptr};
  int srcPitch[4] = {int(pitch), 0, 0, 0};
  return sws_scale(sws_, srcPlanes, srcPitch, 0, height, frame_->data, frame_->linesize) > 0;
}

bool DvEncoder::Compress(DvSystem system, uint8_t* out) {
  if (!out || !ctx_ || system != system_) return false;
  frame_->pts = pts_++;
  if (avcodec_send_frame(ctx_, frame_) < 0) return false;
  if (avcodec_receive_packet(ctx_, packet_) < 0) return false;
  const size_t frameSize = FrameSizeOf(system);
  const bool ok = size_t(packet_->size) == frameSize;
  if (ok) std::memcpy(out, packet_->data, frameSize);
  av_packet_unref(packet_);
  return ok;
}

}  // namespace kofw
