#include "dvmeta/TransferAligner.h"

#include <algorithm>
#include <unordered_map>

namespace dvmeta {

namespace {

// How far (in frames of the same transfer) a frame without a timecode looks for one.
constexpr int64_t kBridge = 25;
// How far back (in frames of the tape) a transfer may go over frames it has passed, where the
// readings carry no recording date: farther back, a timecode met again starts a recording of its
// own (the camera began its count anew), which must not be folded into the one before.
constexpr size_t kGoBack = 250;

// Timecodes for frames whose subcode was unreadable, counted on from the nearest frame before
// (or back from the nearest after) that has one. The recording time is left open.
std::vector<TapeKey> Bridged(const std::vector<TapeKey>& frames) {
  std::vector<TapeKey> keys = frames;
  const int64_t n = static_cast<int64_t>(keys.size());
  int64_t last = -1;
  for (int64_t i = 0; i < n; ++i) {
    if (frames[i].timecode) {
      last = i;
    } else if (last >= 0 && i - last <= kBridge) {
      keys[i].timecode = *frames[last].timecode + (i - last);
    }
  }
  int64_t next = -1;
  for (int64_t i = n - 1; i >= 0; --i) {
    if (frames[i].timecode) {
      next = i;
    } else if (!keys[i].timecode && next >= 0 && next - i <= kBridge && *frames[next].timecode >= next - i) {
      keys[i].timecode = *frames[next].timecode - (next - i);
    }
  }
  return keys;
}

void Join(TapeKey& into, const TapeKey& k) {
  if (!into.timecode) into.timecode = k.timecode;
  if (!into.recorded) into.recorded = k.recorded;
  if (!into.absoluteTrack) into.absoluteTrack = k.absoluteTrack;
}

}  // namespace

TapeKey TapeKeyOf(const FrameDamage& frame) {
  TapeKey k;
  const FrameInfo& info = frame.packs;
  if (info.timecode) k.timecode = TimecodeToFrames(*info.timecode, info.is625);
  if (info.recorded) k.recorded = ToSeconds(*info.recorded);
  if (frame.absoluteTrack) k.absoluteTrack = *frame.absoluteTrack;
  return k;
}

bool SameTapeFrame(const TapeKey& a, const TapeKey& b) {
  const bool tracks = a.absoluteTrack && b.absoluteTrack;
  const bool timecodes = a.timecode && b.timecode;
  if (tracks && *a.absoluteTrack != *b.absoluteTrack) return false;
  if (timecodes && *a.timecode != *b.timecode) return false;
  if (a.recorded && b.recorded && *a.recorded != *b.recorded) return false;
  return tracks || timecodes;
}

int64_t TransferAligner::AddTransfer(const std::vector<TapeKey>& frames) {
  const int transfer = transfers_++;
  const std::vector<TapeKey> keys = Bridged(frames);

  // The frames so far by timecode and by absolute track, in tape order.
  std::unordered_map<int64_t, std::vector<size_t>> byTimecode, byTrack;
  for (size_t p = 0; p < frames_.size(); ++p) {
    if (frames_[p].key.timecode) byTimecode[*frames_[p].key.timecode].push_back(p);
    if (frames_[p].key.absoluteTrack) byTrack[*frames_[p].key.absoluteTrack].push_back(p);
  }

  std::vector<AlignedFrame> merged;
  merged.reserve(frames_.size() + keys.size());
  std::vector<size_t> placed(frames_.size());  // where each earlier frame went in `merged`
  size_t next = 0;                             // the first earlier frame not yet placed
  // The frames only this transfer has so far, by timecode and track, as indices into `merged`.
  std::unordered_map<int64_t, std::vector<size_t>> ownByTimecode, ownByTrack;
  int64_t met = 0;
  auto take = [&](size_t p) {
    placed[p] = merged.size();
    merged.push_back(std::move(frames_[p]));
  };

  for (size_t i = 0; i < keys.size(); ++i) {
    const TapeKey& k = keys[i];
    const Reading reading{transfer, static_cast<int64_t>(i)};
    // The nearest earlier frame it can be, not yet placed (ahead) or placed already (behind).
    std::optional<size_t> ahead, behind;
    auto goesBackTo = [&](size_t at) {
      return (k.recorded && merged[at].key.recorded) || merged.size() - at <= kGoBack;
    };
    auto look = [&](const std::unordered_map<int64_t, std::vector<size_t>>& index, int64_t value) {
      const auto it = index.find(value);
      if (it == index.end()) return;
      const auto& at = it->second;
      const auto from = std::lower_bound(at.begin(), at.end(), next);
      for (auto p = from; p != at.end(); ++p) {
        if (!SameTapeFrame(frames_[*p].key, k)) continue;
        if (!ahead || *p < *ahead) ahead = *p;
        break;
      }
      for (auto p = from; p != at.begin();) {
        --p;
        if (!SameTapeFrame(merged[placed[*p]].key, k)) continue;
        if (goesBackTo(placed[*p]) && (!behind || *p > *behind)) behind = *p;
        break;
      }
    };
    // Or a frame only this transfer has, read before (a repeat, or the deck went back).
    std::optional<size_t> own;
    auto lookOwn = [&](const std::unordered_map<int64_t, std::vector<size_t>>& index, int64_t value) {
      const auto it = index.find(value);
      if (it == index.end()) return;
      for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) {
        if (!SameTapeFrame(merged[*p].key, k)) continue;
        if (goesBackTo(*p) && (!own || *p > *own)) own = *p;
        break;
      }
    };
    if (k.timecode) look(byTimecode, *k.timecode), lookOwn(ownByTimecode, *k.timecode);
    if (k.absoluteTrack) look(byTrack, *k.absoluteTrack), lookOwn(ownByTrack, *k.absoluteTrack);
    if (ahead) {
      // The frames in between are not in this transfer: they stay where they are.
      while (next < *ahead) take(next++);
      take(next++);
      merged.back().readings.push_back(reading);
      Join(merged.back().key, k);
      ++met;
    } else if (behind) {
      // This transfer holds that frame a second time (the deck went back).
      AlignedFrame& f = merged[placed[*behind]];
      f.readings.push_back(reading);
      Join(f.key, k);
      ++met;
    } else if (own) {
      merged[*own].readings.push_back(reading);
      Join(merged[*own].key, k);
    } else {
      if (k.timecode) ownByTimecode[*k.timecode].push_back(merged.size());
      if (k.absoluteTrack) ownByTrack[*k.absoluteTrack].push_back(merged.size());
      AlignedFrame f;
      f.readings.push_back(reading);
      f.key = k;
      merged.push_back(std::move(f));
    }
  }
  while (next < frames_.size()) take(next++);
  frames_ = std::move(merged);
  return met;
}

}  // namespace dvmeta
