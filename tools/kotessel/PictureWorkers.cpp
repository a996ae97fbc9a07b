#include "PictureWorkers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FrameDecoder.h"
#include "OutputFile.h"
#include "Picture.h"
#include "ServerClient.h"
#include "TimeSyntax.h"

namespace kotessel::cli {

PictureWorkers::PictureWorkers(Settings settings, unsigned threads)
    : settings_(std::move(settings)), capacity_(2 * std::max(1u, threads)) {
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
  turn_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void PictureWorkers::rethrow() {
  if (error_) std::rethrow_exception(error_);
}

void PictureWorkers::submit(kocom::ComPtr<IKoMediaSample> frame, std::string path, long long index, double timeMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  space_.wait(lock, [&] { return jobs_.size() < capacity_ || error_; });
  rethrow();
  jobs_.push_back({std::move(frame), std::move(path), index, timeMs, submitted_++});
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

size_t PictureWorkers::written() {
  std::lock_guard<std::mutex> g(mutex_);
  return written_;
}

size_t PictureWorkers::skipped() {
  std::lock_guard<std::mutex> g(mutex_);
  return skipped_;
}

std::string PictureWorkers::lastWritten() {
  std::lock_guard<std::mutex> g(mutex_);
  return lastWritten_;
}

bool PictureWorkers::waitTurn(uint64_t order) {
  std::unique_lock<std::mutex> lock(mutex_);
  turn_.wait(lock, [&] { return nextToCommit_ == order || failedOrder_ < order; });
  return nextToCommit_ == order;
}

void PictureWorkers::done(uint64_t order) {
  std::lock_guard<std::mutex> g(mutex_);
  nextToCommit_ = order + 1;
  turn_.notify_all();
}

namespace {

// The picture into its temporary file; the caller commits it.
void writePicture(OutputFile& out, const std::string& format, int width, int height, const uint8_t* rgb) {
  const int fd = ::dup(out.open());
  FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!f && fd >= 0) ::close(fd);
  errno = 0;
  bool ok =
      f && (format == "png" ? Picture::writePng(f, width, height, rgb) : Picture::writePpm(f, width, height, rgb));
  int err = errno;
  if (f && std::fclose(f) != 0) {
    ok = false;
    if (!err) err = errno;
  }
  if (!ok) throw std::runtime_error(out.path() + ": " + std::strerror(err ? err : EIO));
}

}  // namespace

void PictureWorkers::run() {
  uint64_t order = UINT64_MAX;  // of the job in hand
  try {
    FrameDecoder decoder;
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty() || closing_; });
        if (jobs_.empty() || error_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        order = job.order;
      }
      space_.notify_one();
      int w = 0, h = 0;
      const uint8_t* data = nullptr;
      if (!decoder.decode(job.frame.get(), w, h, data)) {
        const std::string what = settings_.input + ": frame " + std::to_string(job.index) + " (" +
                                 formatTime(job.timeMs) + ") cannot be decoded";
        if (settings_.strict) throw std::runtime_error(what + " (--strict)");
        if (!waitTurn(job.order)) return;
        {
          std::lock_guard<std::mutex> g(mutex_);
          ++skipped_;
          std::fprintf(stderr, "kotessel: %s; skipped\n", what.c_str());
        }
        done(job.order);
        continue;
      }
      OutputFile file(job.path, {settings_.input}, settings_.overwrite, false);
      writePicture(file, settings_.format, w, h, data);
      // A later picture waits for the ones before it, so a failure leaves a prefix.
      if (!waitTurn(job.order)) return;
      file.commit();
      {
        std::lock_guard<std::mutex> g(mutex_);
        ++written_;
        lastWritten_ = job.path;
      }
      done(job.order);
    }
  } catch (...) {
    std::lock_guard<std::mutex> g(mutex_);
    // The first failure in frame order is the one reported.
    if (!error_ || order < failedOrder_) error_ = std::current_exception();
    failedOrder_ = std::min(failedOrder_, order);
    space_.notify_all();
    turn_.notify_all();
  }
}

}  // namespace kotessel::cli
