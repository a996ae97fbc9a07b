/*
 * Builds frame converters ready to encode: each call makes a new converter and a new video format,
 * fills the format from the TV system and shape given at construction, and hands it to the
 * converter before writing starts.
 */
#include "PictureEncoding.h"

#include "ServerClient.h"
#include "dvformat/DVFrame.h"

namespace kotessel::cli {

using kocom::ComPtr;

ComPtr<IKoFrameConverter> PictureEncoding::makeConverter() const {
  const auto& system = kotessel::dvformat::TvSystemOf(is625_);
  ComPtr<IKoFrameConverter> converter;
  ServerClient::check(CoCreateInstance(CLSID_KoFrameConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IKoFrameConverter,
                                       converter.put_void()),
                      "KoFramework.KoFrameConverter");
  ComPtr<IKoVideoFormat> format;
  ServerClient::check(
      CoCreateInstance(CLSID_KoVideoFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoVideoFormat, format.put_void()),
      "KoFramework.KoVideoFormat");
  format->SetWidth(kotessel::dvformat::kWidth);
  format->SetHeight(system.height);
  format->SetFrameRate(system.frameRate);
  // The shape is told twice, as the format's aspect (16:9 or 4:3) and as the converter's wide flag
  // below; both come from wide_, so they agree.
  format->SetAspectX(wide_ ? 16 : 4);
  format->SetAspectY(wide_ ? 9 : 3);
  converter->SetVideoFormat(format.get());
  converter->SetWide(wide_ ? VARIANT_TRUE : VARIANT_FALSE);
  converter->StartWriting();
  return converter;
}

}  // namespace kotessel::cli
