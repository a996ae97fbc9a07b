/*
 * Passes each frame from the submitting thread through a bounded queue to a worker, which decodes
 * it, writes a temporary picture file and hands over the outcome, to be committed in submission
 * order. The queue, the outcomes and the counters are shared under one mutex; ready_ wakes workers
 * for jobs or closing, space_ wakes the submitter for room or an error. finish comes after the
 * last submit and reports a failure; destruction without it drops the jobs still queued.
 */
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

// Zero threads counts as one. With 4 threads up to 8 jobs wait in the queue and up to 16 are
// submitted but uncommitted.
PictureWorkers::PictureWorkers(Settings settings, unsigned threads)
    : settings_(std::move(settings)), capacity_(2 * std::max(1u, threads)), window_(4 * std::max(1u, threads)) {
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

void PictureWorkers::submit(kocom::ComPtr<IKoMediaSample> frame, std::string path, long long index, double timeMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // After a failure nextToCommit_ stops moving, so error_ must end the wait too, or a full window
  // would block the submitter for ever.
  space_.wait(lock, [&] { return (jobs_.size() < capacity_ && submitted_ - nextToCommit_ < window_) || error_; });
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
  // Pictures past a failure are never committed: their temporaries go.
  std::map<uint64_t, Finished> unclaimed;
  {
    std::lock_guard<std::mutex> g(mutex_);
    unclaimed.swap(finished_);
  }
  unclaimed.clear();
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

void PictureWorkers::fail(uint64_t order, std::exception_ptr error) {
  std::lock_guard<std::mutex> g(mutex_);
  // Job 7 may fail before job 5: the later call then replaces the error, while one from job 9
  // would be dropped. Jobs are taken in order, so those before a failed job are already with
  // workers and can still be committed.
  if (!error_ || order < failedOrder_) error_ = std::move(error);
  failedOrder_ = std::min(failedOrder_, order);
  space_.notify_all();
}

void PictureWorkers::finished(uint64_t order, Finished outcome) {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.emplace(order, std::move(outcome));
  if (committing_) return;  // the worker at it sees this one before it stops
  committing_ = true;
  for (;;) {
    // If jobs 1 and 2 finish first, their outcomes stay in the map; the worker bringing job 0 then
    // commits all three.
    const auto next = finished_.find(nextToCommit_);
    if (next == finished_.end() || nextToCommit_ >= failedOrder_) break;
    Finished f = std::move(next->second);
    finished_.erase(next);
    const uint64_t at = nextToCommit_;
    lock.unlock();
    // One worker renames at a time, outside the lock, so the others keep handing over.
    std::exception_ptr error;
    try {
      if (f.file) f.file->commit();
    } catch (...) {
      error = std::current_exception();
    }
    f.file.reset();
    if (error) fail(at, error);
    lock.lock();
    if (error) break;
    if (f.skipped.empty()) {
      ++written_;
      lastWritten_ = f.path;
    } else {
      ++skipped_;
      std::fprintf(stderr, "kotessel: %s; skipped\n", f.skipped.c_str());
    }
    ++nextToCommit_;
    space_.notify_one();
  }
  committing_ = false;
}

namespace {

// The picture into its temporary file; the caller commits it.
void writePicture(OutputFile& out, const std::string& format, int width, int height, const uint8_t* rgb) {
  // fclose closes the descriptor under its stream, so the stream gets a duplicate and the one from
  // out.open() stays open.
  const int fd = ::dup(out.open());
  FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!f && fd >= 0) ::close(fd);
  errno = 0;
  bool ok =
      f && (format == "png" ? Picture::writePng(f, width, height, rgb) : Picture::writePpm(f, width, height, rgb));
  int err = errno;
  // Buffered bytes are flushed here, so a full disk may show only now; an error number from the
  // writing itself is kept.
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
        // closing_ alone does not end a worker: it leaves once the queue is empty, which is how
        // finish gets all queued work done, or before its next job when there is an error.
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
        // A skipped frame still hands over an outcome, since a gap in the order would hold back
        // the pictures after it.
        finished(job.order, {nullptr, job.path, what});
        continue;
      }
      auto file =
          std::make_unique<OutputFile>(job.path, std::vector<std::string>{settings_.input}, settings_.overwrite, false);
      writePicture(*file, settings_.format, w, h, data);
      finished(job.order, {std::move(file), job.path, {}});
    }
  } catch (...) {
    fail(order, std::current_exception());
  }
}

}  // namespace kotessel::cli
