#include "FrameDecoder.h"

#include "ServerClient.h"

namespace kotessel::cli {

FrameDecoder::FrameDecoder() {
  ServerClient::check(CoCreateInstance(CLSID_KoFrameConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IKoFrameConverter,
                                       converter_.put_void()),
                      "KoFramework.KoFrameConverter");
  converter_->SetOutputFourCC(KOFW_FOURCC_RGB3);
  converter_->StartReading();
}

bool FrameDecoder::decode(IKoMediaSample* frame, int& width, int& height, const uint8_t*& rgb) {
  kocom::ComPtr<IUnknown> out;
  converter_->PutFrame(0, frame);
  converter_->GetFrame(out.put());
  last_ = out.try_query<IKoMediaSample>();
  LONG w = 0, h = 0, size = 0;
  BYTE* data = nullptr;
  if (last_) {
    last_->GetPictureSize(&w, &h);
    last_->GetSize(&size);
    last_->GetBuffer(&data);
  }
  if (!data || w <= 0 || h <= 0 || size < w * h * 3) return false;
  width = w, height = h, rgb = data;
  return true;
}

bool FrameDecoder::decode(IKoMediaSample* frame, Picture& picture) {
  int w = 0, h = 0;
  const uint8_t* rgb = nullptr;
  if (!decode(frame, w, h, rgb)) return false;
  picture.width = w;
  picture.height = h;
  picture.rgb.assign(rgb, rgb + static_cast<size_t>(w) * h * 3);
  return true;
}

}  // namespace kotessel::cli
