#include "PictureEncoding.h"

#include "ServerClient.h"
#include "dvformat/DVFrame.h"

namespace kotessel::cli {

using kocom::ComPtr;

PictureEncoding::PictureEncoding(bool is625, bool wide)
    : is625_(is625),
      wide_(wide),
      width_(kotessel::dvformat::kWidth),
      height_(kotessel::dvformat::TvSystemOf(is625).height) {}

ComPtr<IKoFrameConverter> PictureEncoding::makeConverter() const {
  ComPtr<IKoFrameConverter> converter;
  ServerClient::check(CoCreateInstance(CLSID_KoFrameConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IKoFrameConverter,
                                       converter.put_void()),
                      "KoFramework.KoFrameConverter");
  ComPtr<IKoVideoFormat> format;
  ServerClient::check(
      CoCreateInstance(CLSID_KoVideoFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoVideoFormat, format.put_void()),
      "KoFramework.KoVideoFormat");
  format->SetWidth(width_);
  format->SetHeight(height_);
  format->SetFrameRate(kotessel::dvformat::TvSystemOf(is625_).frameRate);
  format->SetAspectX(wide_ ? 16 : 4);
  format->SetAspectY(wide_ ? 9 : 3);
  converter->SetVideoFormat(format.get());
  converter->SetWide(wide_ ? VARIANT_TRUE : VARIANT_FALSE);
  converter->StartWriting();
  return converter;
}

ComPtr<IKoMediaSample> PictureEncoding::newPicture(BYTE** buf) const {
  auto sample = ServerClient::createSample().query<IKoMediaSample>();
  sample->Allocate(pictureBytes());
  *buf = nullptr;
  sample->GetBuffer(buf);
  if (!*buf) throw ServerError("KoFramework.KoMediaData: no sample buffer");
  sample->SetSize(pictureBytes());
  sample->SetMediaType(KOFW_MEDIA_PICTURE);
  sample->SetFourCC(KOFW_FOURCC_RGB3);
  sample->SetPictureSize(width_, height_);
  return sample;
}

}  // namespace kotessel::cli
