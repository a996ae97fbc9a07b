#include "FrameIterator.h"

#include <pybind11/numpy.h>

#include <cstring>

#include "UsageError.h"

namespace kotessel::python {

namespace py = pybind11;
using cli::ServerClient;

FrameIterator::FrameIterator(std::shared_ptr<Clip> clip, double start, std::optional<long long> count, bool stored)
    : clip_(std::move(clip)), stored_(stored) {
  if (count && *count < 0) throw cli::UsageError("count must be 0 or more");
  py::gil_scoped_release unlocked;
  std::lock_guard<std::mutex> hold(clip_->lock());
  cli::OpenedFile& f = clip_->file();
  next_ = clip_->seekToFrame(start);
  end_ = count ? std::min(f.frames, next_ + *count) : f.frames;
  if (!stored_) decoder_ = std::make_unique<cli::FrameDecoder>();
}

py::object FrameIterator::next() {
  if (next_ >= end_) throw py::stop_iteration();
  std::vector<uint8_t> stored;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool decoded = true;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> hold(clip_->lock());
    cli::OpenedFile& f = clip_->file();
    // Another read of the clip may have moved it since the last step.
    double nowMs = 0;
    f.tessel->get_videoCurrentTime(&nowMs);
    if (std::llround(nowMs * f.frameRate / 1000.0) != next_) clip_->reader().seekVideo(next_);
    ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), clip_->path());
    auto sample = cli::readStoredSample(f.tessel.get(), clip_->path());
    LONG size = 0;
    BYTE* data = nullptr;
    if (sample) {
      sample->GetSize(&size);
      sample->GetBuffer(&data);
    }
    if (!data || size < f.frameSize) throw cli::cutShort(f, clip_->path(), next_);
    if (stored_) {
      stored.assign(data, data + size);
    } else {
      const uint8_t* pixels = nullptr;
      decoded = decoder_->decode(sample.get(), width, height, pixels);
      if (decoded) rgb.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    }
  }
  const long long index = next_++;
  if (stored_) return py::bytes(reinterpret_cast<const char*>(stored.data()), stored.size());
  if (!decoded) throw std::runtime_error(clip_->path() + ": frame " + std::to_string(index) + " cannot be decoded");
  py::array_t<uint8_t> picture({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), py::ssize_t{3}});
  std::memcpy(picture.mutable_data(), rgb.data(), rgb.size());
  return picture;
}

}  // namespace kotessel::python
