#include "ClipReader.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "FramePackScan.h"
#include "ProgressBar.h"
#include "UsageError.h"
#include "dvformat/DVFrame.h"

namespace kotessel::cli {

using kocom::ComPtr;

ClipReader::ClipReader(std::string path, const std::string& spoolFolder)
    : path_(std::move(path)), file_(openForReading(path_, spoolFolder)) {}

bool ClipReader::is625() const { return file_.frameSize == kotessel::dvformat::kFrameSize625; }

ExactTime ClipReader::resolve(const TimeSpec& t, const char* option, bool is625) {
  std::string why;
  const auto r = resolveTime(t, is625, why);
  if (!r) throw UsageError(std::string(option) + " " + t.text + ": " + why);
  return *r;
}

void ClipReader::checkStillWhole() const {
  if (fileSizeNow(file_.tessel.get()) <
      static_cast<unsigned long long>(file_.frames) * static_cast<unsigned>(file_.frameSize))
    throw cutShort(file_, path_, file_.frames);
}

void ClipReader::checkWholeFrame(IUnknown* frame, long long index) const {
  auto sample = frame ? ComPtr<IUnknown>(frame).try_query<IKoMediaSample>() : ComPtr<IKoMediaSample>();
  LONG size = 0;
  if (sample) sample->GetSize(&size);
  if (size < file_.frameSize) throw cutShort(file_, path_, index);
}

// The frame that holds `frame`'s start, a microsecond in: the server finds a time's frame in
// floating point, and a frame's exact start could land in the frame before.
void ClipReader::seekVideo(long long frame) {
  ServerClient::check(file_.tessel->Seek(frameStartMs(frame, is625()) + 0.001), path_);
}

long long ClipReader::seekToFrame(const TimeSpec& start) {
  const long long frame = frameAt(resolve(start, "--start"), is625());
  if (frame < file_.frames) seekVideo(frame);
  return frame;
}

// The server places the audio to the millisecond from the frame sought, so the samples short of
// `sample` are read and dropped here.
void ClipReader::seekToSample(long long sample, LONG rate, size_t frameBytes) {
  long long frame = frameAt(ExactTime{sample, rate}, is625());
  long long at = 0;
  for (;;) {
    seekVideo(frame);
    double atMs = 0;
    file_.tessel->get_audioCurrentTime(&atMs);
    at = std::llround(atMs * rate / 1000.0);
    if (at <= sample || frame == 0) break;
    --frame;  // a frame holds more than a thousand samples: the one before starts earlier
  }
  while (at < sample) {
    ComPtr<IUnknown> unk;
    ServerClient::check(file_.tessel->ReadAudioSamples(static_cast<LONG>(std::min(sample - at, 1LL << 20)), unk.put()),
                        path_);
    auto dropped = unk.try_query<IKoMediaSample>();
    LONG size = 0;
    if (dropped) dropped->GetSize(&size);
    if (size <= KOFW_AUDIO_HEADER_SIZE) break;
    at += (size - KOFW_AUDIO_HEADER_SIZE) / static_cast<LONG>(frameBytes);
  }
}

std::pair<long long, long long> ClipReader::seekToRange(const FrameRange& range, const char* verb) {
  const long long first = range.start ? seekToFrame(*range.start) : 0;
  const long long total = range.count ? std::min(*range.count, file_.frames - first) : file_.frames - first;
  if (total > 0) return {first, total};
  const std::string why = range.count && *range.count == 0
                              ? "--count 0"
                              : "--start at frame " + std::to_string(first) + " of " + std::to_string(file_.frames);
  throw std::runtime_error(path_ + ": nothing to " + verb + " (" + why + ")");
}

dvmeta::FrameInfo ClipReader::frameInfoAt(long long index) {
  dvmeta::FrameInfo unread;
  unread.is625 = is625();
  // Parsed in the sample's own buffer: a copy would be a frame's worth of fresh pages.
  const uint8_t* data = nullptr;
  size_t size = 0;
  kocom::ComPtr<IKoMediaSample> sample;
  try {
    ServerClient::check(file_.tessel->Seek(index * 1000.0 / file_.frameRate), path_);
    sample = ServerClient::readStoredInPlace(file_.tessel.get(), path_, data, size);
  } catch (const ServerError&) {
    return unread;
  }
  if (!sample) return unread;
  return dvmeta::ParseFrame(data, size);
}

std::vector<dvmeta::Scene> ClipReader::findScenes(bool quiet, const char* task, const dvmeta::SceneRules& rules,
                                                  dvmeta::AudioRunFinder* formats) {
  // The clip's own reader hands out stored frames from frame 0 afterwards, whether the scan went
  // through it or not.
  ServerClient::check(file_.tessel->put_CompressedVideo(VARIANT_TRUE), path_);
  dvmeta::SceneFinder finder(is625(), rules);
  ProgressBar progress(task, file_.frames, quiet);
  // Every frame's packs, read on every core and taken in order.
  const FramePackScan scan(serverPathOf(file_, path_), file_.frames, file_.frameSize, file_.frameRate,
                           std::max(1u, std::thread::hardware_concurrency()), file_.tessel.get());
  const int64_t read = scan.scan([&](int64_t n, const dvmeta::FrameInfo& info) {
    finder.Add(info);
    if (formats) formats->Add(info);
    progress.update(n + 1);
  });
  if (read < file_.frames) throw cutShort(file_, path_, read);
  ServerClient::check(file_.tessel->Seek(0.0), path_);
  progress.finish();
  return finder.scenes();
}

}  // namespace kotessel::cli
