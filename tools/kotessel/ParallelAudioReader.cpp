#include "ParallelAudioReader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "AudioSlices.h"
#include "ServerClient.h"
#include "SliceRing.h"
#include "TimeSyntax.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameInfo.h"
#include "kofw/KoFramework.h"

namespace kotessel::cli {

// One slice: frames [first, end), read by a worker into `pcm`.
struct ParallelAudioReader::Slice {
  int64_t first = 0, end = 0;
  std::vector<uint8_t> pcm;
  std::vector<SliceFrame> frames;
  std::vector<dvmeta::FrameInfo> infos;
  bool exactStart = false;  // the reader stood at the frame's first sample, nothing queued
  bool complete = false;    // every frame of the slice was read
};

// A CTessel of the worker's own on the clip, reading frame by frame, and a demuxer of its own that
// decodes the frames as the server's private one would: with nothing queued, a request for 0
// samples is exactly the next frame's audio.
class ParallelAudioReader::Worker {
 public:
  explicit Worker(const Clip& clip) : clip_(clip), tessel_(ServerClient::createTessel()) {
    ServerClient::check(tessel_->OpenFile(kocom::BStr(ServerClient::fileNameToWide(clip.path)).get()), clip.path);
    ServerClient::check(tessel_->put_CompressedVideo(VARIANT_TRUE), clip.path);
  }

  // Seeks for `sample`: to the frame that holds it, or the one before
  // when the server's placement to the millisecond lands past it. The frame and where the audio
  // then stands.
  std::pair<int64_t, int64_t> seekNear(int64_t sample) {
    int64_t frame = frameAt(ExactTime{sample, clip_.sampleRate}, clip_.is625);
    for (;;) {
      const int64_t at = seekInto(frame);
      if (at <= sample || frame == 0) return {frame, at};
      --frame;
    }
  }

  // Seeks into `frame` a microsecond past its start (the server finds a time's frame in floating
  // point); where the audio then stands.
  int64_t seekInto(int64_t frame) {
    ServerClient::check(tessel_->Seek(frameStartMs(frame, clip_.is625) + 0.001), clip_.path);
    double atMs = 0;
    tessel_->get_audioCurrentTime(&atMs);
    return std::llround(atMs * clip_.sampleRate / 1000.0);
  }

  // Seeks to a slice's first frame, whose start is a whole millisecond and sample; false when
  // the server did not put the audio exactly there.
  bool seekToSliceStart(int64_t frame) {
    const auto& system = kotessel::dvformat::TvSystemOf(clip_.is625);
    const double ms = frameStartMs(frame, clip_.is625);
    ServerClient::check(tessel_->Seek(ms), clip_.path);
    double videoMs = 0, audioMs = 0;
    tessel_->get_videoCurrentTime(&videoMs);
    tessel_->get_audioCurrentTime(&audioMs);
    const __int128 num = static_cast<__int128>(frame) * clip_.sampleRate * system.rateDen;
    if (num % system.rateNum != 0) return false;
    const auto expected = static_cast<int64_t>(num / system.rateNum);
    return videoMs == ms && std::llround(audioMs * clip_.sampleRate / 1000.0) == expected;
  }

  // The next frame through the server's own audio: its packs, read as stored, and its audio
  // (the first `drop` samples left out and counted down). False at the end of the file.
  bool readFrame(std::vector<uint8_t>& pcm, int64_t& drop, SliceFrame& facts, dvmeta::FrameInfo& info,
                 const std::optional<dvmeta::AudioSource>& stream) {
    if (!nextStored(info)) return false;
    facts = factsOf(info, stream);
    kocom::ComPtr<IUnknown> block;
    ServerClient::check(tessel_->ReadAudioSamples(0, block.put()), clip_.path);
    facts.blockSamples = static_cast<int>(append(block, pcm, drop));
    return facts.blockSamples > 0;
  }

  // Readies the worker's own demuxer as the server readies its private one when it opens the
  // file: frames from the first, until both streams are found or a second's worth has gone,
  // then emptied. False when its audio is not the clip's stream.
  bool readyDemuxer() {
    demuxer_ = ServerClient::createDemuxer();
    ServerClient::check(demuxer_->put_StreamEnabled(0, VARIANT_FALSE), clip_.path);
    ServerClient::check(tessel_->Seek(0.0), clip_.path);
    const int64_t bound = std::min<int64_t>(
        clip_.frames, kotessel::dvformat::FramesPerSecondRoundedUp(kotessel::dvformat::TvSystemOf(clip_.is625)));
    for (int64_t n = 0; n < bound; ++n) {
      const uint8_t* data = nullptr;
      size_t size = 0;
      const auto frame = ServerClient::readStoredInPlace(tessel_.get(), clip_.path, data, size);
      if (!frame) break;
      demuxer_->SendData(frame.get(), nullptr);
      VARIANT_BOOL video = VARIANT_FALSE, audio = VARIANT_FALSE;
      demuxer_->StreamPresent(0, &video);
      demuxer_->StreamPresent(1, &audio);
      if (video && audio) break;
    }
    demuxer_->Clear();
    kocom::ComPtr<IUnknown> setting;
    demuxer_->StreamSettingByID(1, setting.put());
    const auto format = setting.try_query<IKoAudioFormat>();
    LONG rate = 0, channels = 0;
    if (format) {
      format->GetSampleRate(&rate);
      format->GetChannels(&channels);
    }
    return rate == clip_.sampleRate && channels == clip_.channels;
  }

  // Empties the worker's demuxer, as the server's seek empties its own.
  void clearDemuxer() { demuxer_->Clear(); }

  // The next frame, read once: its packs parsed and the frame itself decoded by the worker's
  // demuxer, where the server's audio would read it a second time. False at the end of the file.
  bool readFrameOnce(std::vector<uint8_t>& pcm, SliceFrame& facts, dvmeta::FrameInfo& info,
                     const std::optional<dvmeta::AudioSource>& stream) {
    const auto frame = nextStored(info);
    if (!frame) return false;
    facts = factsOf(info, stream);
    // The server's reader does not look at what the demuxer answers either.
    demuxer_->SendData(frame.get(), nullptr);
    kocom::ComPtr<IUnknown> block;
    demuxer_->ReceiveAudioSamples(0, block.put());
    int64_t drop = 0;
    facts.blockSamples = static_cast<int>(append(block, pcm, drop));
    return true;
  }

  // The packs of frame 0, which describe the stream.
  std::optional<dvmeta::AudioSource> streamSource() {
    ServerClient::check(tessel_->Seek(0.0), clip_.path);
    if (!ServerClient::readStored(tessel_.get(), clip_.path, stored_)) return std::nullopt;
    return dvmeta::ParseFrame(stored_.data(), stored_.size()).audio;
  }

 private:
  // The next frame as stored, its packs parsed where the server put it (a copy would cost as
  // much as the parse); null at the end of the file.
  kocom::ComPtr<IKoMediaSample> nextStored(dvmeta::FrameInfo& info) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    auto frame = ServerClient::readStoredInPlace(tessel_.get(), clip_.path, data, size);
    if (frame) info = dvmeta::ParseFrame(data, size);
    return frame;
  }

  SliceFrame factsOf(const dvmeta::FrameInfo& info, const std::optional<dvmeta::AudioSource>& stream) const {
    SliceFrame facts;
    if (info.audio && stream) {
      const auto& a = *info.audio;
      facts.described = info.is625 == clip_.is625 && a.sampleRate == clip_.sampleRate && a.bits == stream->bits &&
                        a.channelsPerBlock == stream->channelsPerBlock && a.channelPairs == stream->channelPairs;
      facts.emphasis = a.emphasis;
      facts.packSamples = a.samples;
    }
    return facts;
  }

  // An audio block's samples appended to `pcm`, the first `drop` of them left out (and counted
  // down); the samples it held, 0 for none.
  int64_t append(const kocom::ComPtr<IUnknown>& unk, std::vector<uint8_t>& pcm, int64_t& drop) const {
    const auto block = unk.try_query<IKoMediaSample>();
    if (!block) return 0;
    BYTE* data = nullptr;
    LONG size = 0;
    block->GetBuffer(&data);
    block->GetSize(&size);
    if (!data || size <= KOFW_AUDIO_HEADER_SIZE) return 0;
    const size_t align = static_cast<size_t>(clip_.channels) * kotessel::dvformat::kBytesPerSample;
    const size_t bytes = static_cast<size_t>(size - KOFW_AUDIO_HEADER_SIZE) / align * align;
    const size_t skipped = std::min(bytes, static_cast<size_t>(drop) * align);
    drop -= static_cast<int64_t>(skipped / align);
    const uint8_t* pcmStart = data + KOFW_AUDIO_HEADER_SIZE;
    pcm.insert(pcm.end(), pcmStart + skipped, pcmStart + bytes);
    return static_cast<int64_t>(bytes / align);
  }

  const Clip& clip_;
  kocom::ComPtr<ITessel> tessel_;
  kocom::ComPtr<IDVDemuxer> demuxer_;  // made for the slices after the first
  std::vector<uint8_t> stored_;
};

ParallelAudioReader::ParallelAudioReader(Clip clip, unsigned workers)
    : clip_(std::move(clip)), workers_(std::max(workers, 1u)) {}

ParallelAudioReader::~ParallelAudioReader() = default;

void ParallelAudioReader::read(int64_t startSample, const Sink& sink, const FrameSink& frames) {
  int64_t startFrame = 0;
  std::optional<dvmeta::AudioSource> stream;
  // The probe's reader goes on to read: each one costs an open of the file.
  spare_ = std::make_unique<Worker>(clip_);
  stream = spare_->streamSource();
  startFrame = spare_->seekNear(startSample).first;
  const int64_t sliceFrames = AudioSliceFrames(clip_.is625, clip_.sampleRate);
  const int64_t slices =
      clip_.frames > startFrame ? 1 + (clip_.frames - 1) / sliceFrames - startFrame / sliceFrames : 0;
  Progress done{0, startFrame};
  tookOver_ = false;
  parallelSlices_ = 0;
  if (workers_ > 1 && slices >= 3) {
    if (!readParallel(startFrame, startSample, stream, sink, frames, done)) return;
    tookOver_ = true;
  }
  readOne(startFrame, startSample, stream, done, sink, frames);
}

void ParallelAudioReader::readOne(int64_t startFrame, int64_t startSample,
                                  const std::optional<dvmeta::AudioSource>& stream, const Progress& done,
                                  const Sink& sink, const FrameSink& frames) {
  const std::unique_ptr<Worker> reader = spare_ ? std::move(spare_) : std::make_unique<Worker>(clip_);
  Worker& one = *reader;
  int64_t drop = startSample - one.seekInto(startFrame) + done.samples;
  std::vector<uint8_t> pcm;
  SliceFrame facts;
  dvmeta::FrameInfo info;
  for (int64_t n = startFrame;; ++n) {
    pcm.clear();
    if (!one.readFrame(pcm, drop, facts, info, stream)) return;
    if (frames && n >= done.nextFrame) frames(n, info);
    if (!pcm.empty() && !sink(pcm.data(), pcm.size())) return;
  }
}

bool ParallelAudioReader::readParallel(int64_t startFrame, int64_t startSample,
                                       const std::optional<dvmeta::AudioSource>& stream, const Sink& sink,
                                       const FrameSink& frames, Progress& done) {
  const int64_t sliceFrames = AudioSliceFrames(clip_.is625, clip_.sampleRate);
  const int64_t firstBoundary = NextAudioSliceStart(startFrame, sliceFrames);
  const int64_t slices = 1 + (clip_.frames - firstBoundary + sliceFrames - 1) / sliceFrames;
  std::vector<std::unique_ptr<Worker>> readers(workers_);
  readers[0] = std::move(spare_);

  // A slice's worth of audio at most (a frame of a damaged pack may give more, and the vector grows).
  const auto& system = kotessel::dvformat::TvSystemOf(clip_.is625);
  const size_t slicePcmBytes = static_cast<size_t>(sliceFrames) *
                               static_cast<size_t>(clip_.sampleRate * system.rateDen / system.rateNum + 1) *
                               static_cast<size_t>(clip_.channels) * kotessel::dvformat::kBytesPerSample;
  std::vector<char> demuxerReady(workers_, 0);  // per worker: its demuxer reads the clip's stream
  // Each worker opens the file and readies its demuxer before it claims a slice, and closes them
  // when it has none left.
  auto open = [&](unsigned worker) {
    if (!readers[worker]) readers[worker] = std::make_unique<Worker>(clip_);
    demuxerReady[worker] = readers[worker]->readyDemuxer();
  };
  auto close = [&](unsigned worker) { readers[worker].reset(); };
  auto fill = [&](int64_t k, Slice& s, unsigned worker) {
    Worker& w = *readers[worker];
    s.first = k == 0 ? startFrame : firstBoundary + (k - 1) * sliceFrames;
    s.end = std::min(clip_.frames, k == 0 ? firstBoundary : s.first + sliceFrames);
    s.pcm.clear();
    s.pcm.reserve(slicePcmBytes);
    s.frames.clear();
    s.infos.clear();
    SliceFrame facts;
    dvmeta::FrameInfo info;
    int64_t n = s.first;
    if (k == 0 && startSample != 0) {
      // The first slice may start anywhere in a frame: the server's own audio, placed as one
      // reader's is.
      int64_t drop = startSample - w.seekInto(startFrame);
      s.exactStart = true;
      for (; n < s.end; ++n) {
        if (!w.readFrame(s.pcm, drop, facts, info, stream)) break;
        s.frames.push_back(facts);
        s.infos.push_back(info);
      }
    } else {
      s.exactStart = demuxerReady[worker] && w.seekToSliceStart(s.first);
      if (s.exactStart) w.clearDemuxer();
      for (; n < s.end && s.exactStart; ++n) {
        if (!w.readFrameOnce(s.pcm, facts, info, stream)) break;
        s.frames.push_back(facts);
        s.infos.push_back(info);
      }
    }
    s.complete = n == s.end;
  };

  SliceFrame before;  // the last frame of the slice handed on before
  bool takeOver = false;
  auto take = [&](int64_t k, Slice& s, std::exception_ptr error) {
    // A failed call is met again by the one reader that carries on in its place.
    const bool last = k + 1 == slices;
    const bool exact =
        !error && s.exactStart && (s.complete || last) && (k == 0 || SliceJoinsExactly(clip_.is625, before, s.frames));
    if (!exact) {
      takeOver = true;
      return false;
    }
    ++parallelSlices_;
    if (frames)
      for (size_t i = 0; i < s.infos.size(); ++i) frames(s.first + static_cast<int64_t>(i), s.infos[i]);
    done.nextFrame = s.first + static_cast<int64_t>(s.infos.size());
    const size_t align = static_cast<size_t>(clip_.channels) * kotessel::dvformat::kBytesPerSample;
    if (!s.pcm.empty()) {
      if (!sink(s.pcm.data(), s.pcm.size())) return false;
      done.samples += static_cast<int64_t>(s.pcm.size() / align);
    }
    if (!s.frames.empty()) before = s.frames.back();
    return s.complete;  // the file ended inside the last slice
  };
  SliceRing<Slice>::run(slices, workers_, fill, take, open, close);
  return takeOver;
}

}  // namespace kotessel::cli
