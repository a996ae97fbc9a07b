#include "FramePackScan.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "ServerClient.h"
#include "SliceRing.h"

namespace kotessel::cli {

namespace {

// Small enough that a minute of video gives every core a slice: the scan's memory (a CTessel and
// a slice a worker) is then the same on a short clip as on a long tape.
constexpr int64_t kSliceFrames = 64;

struct Slice {
  std::vector<dvmeta::FrameInfo> infos;
  bool whole = false;  // every frame of the slice was read whole
};

// The next frame as stored, parsed where the server put it; false when none came whole.
bool readInfo(ITessel* tessel, const std::string& path, int frameBytes, dvmeta::FrameInfo& info) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  const auto sample = ServerClient::readStoredInPlace(tessel, path, data, size);
  if (!sample || size < static_cast<size_t>(frameBytes)) return false;
  info = dvmeta::ParseFrame(data, size);
  return true;
}

}  // namespace

FramePackScan::FramePackScan(std::string path, int64_t frames, int frameBytes, double frameRate, unsigned workers,
                             ITessel* own)
    : path_(std::move(path)),
      frames_(frames),
      frameBytes_(frameBytes),
      frameRate_(frameRate),
      workers_(std::max(workers, 1u)),
      own_(own) {}

int64_t FramePackScan::scan(const Sink& sink) const {
  const int64_t slices = (frames_ + kSliceFrames - 1) / kSliceFrames;
  std::vector<std::optional<kocom::ComPtr<ITessel>>> tessels(workers_);
  // One slice or one worker runs on this thread (SliceRing), where the caller's reader may serve.
  if (own_ != nullptr && (slices <= 1 || workers_ == 1)) tessels[0].emplace(kocom::ComPtr<ITessel>(own_));
  auto fill = [&](int64_t k, Slice& s, unsigned worker) {
    if (!tessels[worker]) {
      auto t = ServerClient::createTessel();
      ServerClient::check(t->OpenFile(kocom::BStr(ServerClient::fileNameToWide(path_)).get()), path_);
      ServerClient::check(t->put_CompressedVideo(VARIANT_TRUE), path_);
      tessels[worker] = std::move(t);
    }
    ITessel* t = tessels[worker]->get();
    s.infos.clear();
    s.whole = false;
    const int64_t first = k * kSliceFrames, end = std::min(frames_, first + kSliceFrames);
    // A microsecond into the frame: the server finds a time's frame in floating point.
    ServerClient::check(t->Seek(static_cast<double>(first) * 1000.0 / frameRate_ + 0.001), path_);
    dvmeta::FrameInfo info;
    s.infos.reserve(static_cast<size_t>(end - first));
    for (int64_t n = first; n < end; ++n) {
      if (!readInfo(t, path_, frameBytes_, info)) return;
      s.infos.push_back(info);
    }
    s.whole = true;
  };
  int64_t handed = 0;
  auto take = [&](int64_t, Slice& s, std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
    for (const auto& info : s.infos) sink(handed++, info);
    return s.whole;
  };
  SliceRing<Slice>::run(slices, workers_, fill, take);
  return handed;
}

}  // namespace kotessel::cli
