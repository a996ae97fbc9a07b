// The packs of every frame of a clip, read on several cores: one CTessel per worker on the same
// file, each sought to a slice of frames, the frames parsed where the server put them and handed
// on in file order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dvmeta/FrameInfo.h"
#include "kotessel/KoTessel.h"

namespace kotessel::cli {

class FramePackScan {
 public:
  using Sink = std::function<void(int64_t frame, const dvmeta::FrameInfo& info)>;

  // `path` as the server is to open it; frames of `frameBytes` bytes at `frameRate` a second.
  // `own`, when given, is a reader already open on the file, set to hand out frames as stored: a
  // scan that runs on the calling thread alone reads through it (and leaves it where it ended)
  // rather than opening the file again.
  FramePackScan(std::string path, int64_t frames, int frameBytes, double frameRate, unsigned workers,
                ITessel* own = nullptr);

  // Hands on frames 0 .. frames - 1 in order; the number handed on, short of `frames` where a
  // frame could not be read whole (the frames before it are handed on). Throws ServerError as a
  // read through the server would.
  int64_t scan(const Sink& sink) const;

 private:
  const std::string path_;
  const int64_t frames_;
  const int frameBytes_;
  const double frameRate_;
  const unsigned workers_;
  ITessel* const own_;
};

}  // namespace kotessel::cli
