#include "FrameWriter.h"

#include <stdexcept>

#include "ServerClient.h"
#include "StoredFrames.h"
#include "WriteFailure.h"
#include "dvmeta/FrameDresser.h"

namespace kotessel::cli {

FrameWriter::FrameWriter(OutputFile& file, std::string output, dvmeta::FrameDresser& dresser)
    : file_(file), output_(std::move(output)), dresser_(dresser), out_(ServerClient::createTessel()) {
  writerCall([&] { return out_->CreateVideoFile(fileName(file_.writerPath()).get()); }, output_);
}

void FrameWriter::write(IUnknown* frame) {
  auto sample = kocom::ComPtr<IUnknown>(frame).try_query<IKoMediaSample>();
  BYTE* data = nullptr;
  LONG size = 0;
  if (sample) {
    sample->GetBuffer(&data);
    sample->GetSize(&size);
  }
  if (!data || size <= 0) throw std::runtime_error(output_ + ": the converter gave an empty DV frame");
  dresser_.Dress(data, static_cast<size_t>(size));
  writerCall([&] { return out_->WriteVideo(frame); }, output_);
  file_.relay();
  ++written_;
}

void FrameWriter::close() {
  writerCall([&] { return out_->CloseFile(); }, output_);
}

}  // namespace kotessel::cli
