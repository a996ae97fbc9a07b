#include "PictureWorkers.h"

#include "Picture.h"
#include "ServerClient.h"

namespace kotessel::cli {

namespace {
constexpr ULONG kFourCCRgb24 = 0x33424752;  // "RGB3"
}

PictureWorkers::PictureWorkers(std::string format, unsigned threads)
    : format_(std::move(format)), capacity_(2 * std::max(1u, threads)) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { run(); });
}

PictureWorkers::~PictureWorkers() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    closing_ = true;
    jobs_.clear();
  }
  ready_.notify_all();
  space_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void PictureWorkers::rethrow() {
  if (error_) std::rethrow_exception(error_);
}

void PictureWorkers::submit(kocom::ComPtr<IKoMediaSample> frame, std::string path) {
  std::unique_lock<std::mutex> lock(mutex_);
  space_.wait(lock, [&] { return jobs_.size() < capacity_ || error_; });
  rethrow();
  jobs_.push_back({std::move(frame), std::move(path)});
  ready_.notify_one();
}

void PictureWorkers::finish() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    closing_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  rethrow();
}

std::vector<std::string> PictureWorkers::written() {
  std::lock_guard<std::mutex> g(mutex_);
  return written_;
}

void PictureWorkers::run() {
  try {
    kocom::ComPtr<IKoFrameConverter> converter;
    ServerClient::check(CoCreateInstance(CLSID_KoFrameConverter, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IKoFrameConverter, converter.put_void()),
                        "KoFramework.KoFrameConverter");
    converter->SetOutputFourCC(kFourCCRgb24);
    converter->StartReading();
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty() || closing_; });
        if (jobs_.empty() || error_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      space_.notify_one();
      kocom::ComPtr<IUnknown> out;
      converter->PutFrame(0, job.frame.get());
      converter->GetFrame(out.put());
      auto picture = out.query<IKoMediaSample>();
      if (!picture) throw std::runtime_error(job.path + ": the converter gave no picture for this frame");
      LONG w = 0, h = 0, size = 0;
      BYTE* data = nullptr;
      picture->GetPictureSize(&w, &h);
      picture->GetSize(&size);
      picture->GetBuffer(&data);
      if (!data || w <= 0 || h <= 0 || size < w * h * 3) throw ServerError(job.path + ": the converter gave an empty picture");
      if (format_ == "png")
        Picture::writePng(job.path, w, h, data);
      else
        Picture::writePpm(job.path, w, h, data);
      std::lock_guard<std::mutex> g(mutex_);
      written_.push_back(job.path);
    }
  } catch (...) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!error_) error_ = std::current_exception();
    space_.notify_all();
  }
}

}  // namespace kotessel::cli
