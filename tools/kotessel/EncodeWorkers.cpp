#include "EncodeWorkers.h"

#include <algorithm>
#include <stdexcept>

namespace kotessel::cli {

EncodeWorkers::EncodeWorkers(unsigned threads, MakeConverter makeConverter, unsigned depth)
    : makeConverter_(std::move(makeConverter)), capacity_(std::max(1u, depth) * std::max(1u, threads)) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { run(); });
}

EncodeWorkers::~EncodeWorkers() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    closing_ = true;
    queued_.clear();
  }
  ready_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void EncodeWorkers::submit(std::string from, Load load, const Write& write) {
  auto job = std::make_shared<Job>();
  job->from = std::move(from);
  job->load = std::move(load);
  {
    std::lock_guard<std::mutex> g(mutex_);
    queued_.push_back(job);
    order_.push_back(std::move(job));
  }
  ready_.notify_one();
  while (order_.size() > capacity_) writeOldest(write);
}

void EncodeWorkers::finish(const Write& write) {
  while (!order_.empty()) writeOldest(write);
}

void EncodeWorkers::writeOldest(const Write& write) {
  std::shared_ptr<Job> job;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return order_.front()->done; });
    job = std::move(order_.front());
    order_.pop_front();
  }
  if (job->error) std::rethrow_exception(job->error);
  if (!job->frame) throw std::runtime_error(job->from + ": the converter gave no DV frame for this picture");
  write(job->frame.get());
}

void EncodeWorkers::run() {
  kocom::ComPtr<IKoFrameConverter> converter;
  std::exception_ptr setupError;
  try {
    converter = makeConverter_();
  } catch (...) {
    setupError = std::current_exception();
  }
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return !queued_.empty() || closing_; });
      if (queued_.empty()) break;
      job = std::move(queued_.front());
      queued_.pop_front();
    }
    kocom::ComPtr<IUnknown> frame;
    std::exception_ptr error = setupError;
    if (!error) {
      try {
        auto picture = job->load();
        job->load = nullptr;  // the input's buffers go as soon as the frame is made
        converter->PutFrame(0, picture.get());
        converter->GetFrame(frame.put());
      } catch (...) {
        error = std::current_exception();
      }
    }
    {
      std::lock_guard<std::mutex> g(mutex_);
      job->frame = std::move(frame);
      job->error = error;
      job->done = true;
    }
    done_.notify_all();
  }
  if (converter) converter->StopWriting();
}

}  // namespace kotessel::cli
