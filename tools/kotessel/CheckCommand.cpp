#include "CheckCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <CLI/CLI.hpp>
#include <thread>

#include "CommandOptions.h"
#include "HtmlReportFile.h"
#include "MetaReport.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "StoredFrames.h"
#include "TimeSyntax.h"
#include "UsageError.h"
#include "XmlReport.h"

namespace kotessel::cli {

struct CheckOptions {
  FileNames names;  // as on the command line
  std::vector<std::string> files;
  bool many = false;  // reported as for many files (a JSON array), even for one name
  bool json = false;
  bool csv = false;
  bool failOnDamage = false;  // exit 3 when any frame of any file is damaged
  unsigned threads = 0;       // readers; 0: one per core
  bool xml = false;           // the archival toolkit's XML, of one file
  std::string output;         // where the XML goes; empty or "-": standard output
  std::string html;           // --html: the HTML report's path; empty for none
};

namespace {

using dvmeta::Continuity;
using dvmeta::FrameDamage;

// Frames one reader takes at a time; each reader runs at most kAheadPerReader slices ahead of the
// joiner, so memory is bounded by the readers, not the tape (on a busy machine a deeper ring keeps
// one late reader from stalling the rest). An analysed frame is some 700 bytes: the ring holds 64
// a reader (under a third of one DV frame), so a clip too short to fill it peaks within a few
// percent of a long tape.
constexpr int64_t kSliceFrames = 16;
constexpr unsigned kAheadPerReader = 4;

struct Slice {
  int64_t index = -1;  // the slice this slot holds, -1 when free
  bool ready = false;
  std::vector<FrameDamage> frames;
  std::exception_ptr error;
};

// Reads slice `slice` of the file through `f` into `out`.
void ReadSlice(OpenedFile& f, const std::string& path, int64_t slice, std::vector<FrameDamage>& out) {
  out.clear();
  const int64_t first = slice * kSliceFrames;
  const int64_t last = std::min<int64_t>(f.frames, first + kSliceFrames);
  out.reserve(static_cast<size_t>(last - first));  // no doubling slack in the ring
  ServerClient::check(f.tessel->Seek(first * 1000.0 / f.frameRate), path);
  for (int64_t n = first; n < last; ++n) {
    const auto sample = readStoredSample(f.tessel.get(), path);
    if (!sample) throw cutShort(f, path, n);
    if (n == first) {
      // The seek must have landed on the slice's first frame, or the join would misnumber.
      double nowMs = 0;
      f.tessel->get_videoCurrentTime(&nowMs);
      if (std::llround(nowMs * f.frameRate / 1000.0) - 1 != first)
        throw std::runtime_error(path + ": seeking to frame " + std::to_string(first) + " landed elsewhere");
    }
    BYTE* data = nullptr;
    LONG size = 0;
    sample->GetBuffer(&data);
    sample->GetSize(&size);
    if (!data || size < f.frameSize) throw cutShort(f, path, n);
    out.push_back(dvmeta::AnalyseFrame(data, static_cast<size_t>(size), n, static_cast<uint64_t>(n) * f.frameSize));
  }
}

// Where errors sit: 1 only in even sequences, 2 only in odd ones, 0 both or too few to say.
int Parity(const FrameDamage& d) {
  const int even = d.videoErrorBlocksEven + d.audioErrorBlocksEven;
  const int all = d.videoErrorBlocks + d.audioErrorBlocks;
  if (all < 2) return 0;
  if (even == all) return 1;
  if (even == 0) return 2;
  return 0;
}

// What a frame adds to its recording.
struct FrameShare {
  bool damaged = false, concealed = false, timecodeBreak = false;
  int parity = 0;
  int64_t videoErrorBlocks = 0, uncorrectedBlocks = 0, audioErrorSamples = 0;
  WorstFrame worst;
};

// A damaged frame into the counts.
void Count(DamageCounts& c, const FrameShare& f) {
  ++c.damagedFrames;
  c.videoErrorBlocks += f.videoErrorBlocks;
  c.uncorrectedBlocks += f.uncorrectedBlocks;
  c.audioErrorSamples += f.audioErrorSamples;
  c.fullyConcealedFrames += f.concealed;
  c.evenOnlyFrames += f.parity == 1;
  c.oddOnlyFrames += f.parity == 2;
}

// Adds each frame to the summary at once and to its recording two frames later: the scene finder
// may hold a frame back until the next one shows whether it began a recording.
class SummaryBuilder {
 public:
  SummaryBuilder(DamageSummary& s, const dvmeta::SceneRules& rules) : s_(s), finder_(s.is625, rules) {}

  void Add(const FrameDamage& d, const Continuity& c) {
    finder_.Add(d.packs);
    ++s_.frames;
    if (d.readable &&
        (d.noSubcodePacks || d.noVauxPacks || d.noAauxPacks || d.noVideoSourceOrControl || d.noAudioSourceOrControl))
      ++s_.missingPackFrames;
    FrameShare f;
    f.timecodeBreak = c.timecodeRepeated || c.timecodeNonConsecutive;
    f.damaged = d.damaged();
    if (f.damaged) {
      f.concealed = d.videoFullyConcealed || d.audioFullyConcealed;
      f.parity = Parity(d);
      f.videoErrorBlocks = d.videoErrorBlocks;
      f.uncorrectedBlocks = d.videoUncorrectedBlocks;
      f.audioErrorSamples = d.audioErrorSamplesTotal;
      f.worst = WorstFrame{d.index, d.readable, d.videoErrorBlocks, d.audioErrorSamplesTotal, d.packs.timecode};
      Count(s_, f);
    }
    pending_.push_back({d.index, f});
    while (pending_.size() > kHeldFrames) Attribute();
  }

  void Finish() {
    while (!pending_.empty()) Attribute();
    const auto& scenes = finder_.scenes();
    s_.recordings.resize(scenes.size());
    for (size_t i = 0; i < scenes.size(); ++i) s_.recordings[i].scene = scenes[i];
  }

 private:
  static constexpr size_t kHeldFrames = 2;

  // The oldest pending frame into the recording that holds it now.
  void Attribute() {
    const auto [index, f] = pending_.front();
    pending_.pop_front();
    const auto& scenes = finder_.scenes();
    size_t at = scenes.size();
    while (at > 1 && scenes[at - 1].firstFrame > index) --at;
    // A recording's first frame is known as soon as it is named (the rest of its scene at Finish).
    for (size_t i = s_.recordings.size(); i < at; ++i) s_.recordings.emplace_back().scene = scenes[i];
    RecordingDamage& r = s_.recordings[at - 1];
    r.timecodeBreaks += f.timecodeBreak;
    if (!f.damaged) return;
    Count(r, f);
    auto worse = [](const WorstFrame& a, const WorstFrame& b) {
      if (a.readable != b.readable) return !a.readable;
      return a.videoErrorBlocks != b.videoErrorBlocks ? a.videoErrorBlocks > b.videoErrorBlocks
                                                      : a.audioErrorSamples > b.audioErrorSamples;
    };
    auto pos = std::upper_bound(r.worst.begin(), r.worst.end(), f.worst, worse);
    if (static_cast<size_t>(pos - r.worst.begin()) < kWorstFrames) {
      r.worst.insert(pos, f.worst);
      if (r.worst.size() > kWorstFrames) r.worst.pop_back();
    }
  }

  DamageSummary& s_;
  dvmeta::SceneFinder finder_;
  std::deque<std::pair<int64_t, FrameShare>> pending_;
};

template <typename Count>
Json StaJson(const std::array<Count, dvmeta::kStaValues>& sta) {
  Json j = Json::object();
  for (int v = 1; v < dvmeta::kStaValues; ++v)
    if (sta[v] > 0) j[std::to_string(v)] = static_cast<int>(sta[v]);
  return j;
}

Json OptionalInt(const std::optional<int>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

DamageSummary ScanDamage(const std::string& path, unsigned threads, bool quiet, const FrameSink& sink,
                         const dvmeta::SceneRules& rules) {
  OpenedFile f = openForReading(path);
  return ScanDamage(f, path, threads, quiet, sink, rules);
}

DamageSummary ScanDamage(OpenedFile& f, const std::string& path, unsigned threads, bool quiet, const FrameSink& sink,
                         const dvmeta::SceneRules& rules) {
  ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), path);
  DamageSummary s;
  s.file = path;
  s.is625 = f.frameSize == kotessel::dvformat::kFrameSize625;
  s.frameRate = f.frameRate;
  s.frameSize = f.frameSize;
  SummaryBuilder summary(s, rules);
  dvmeta::DamageTracker tracker;
  ProgressBar progress("check", f.frames, quiet);
  auto consume = [&](const std::vector<FrameDamage>& frames) {
    for (const auto& d : frames) {
      const Continuity c = tracker.Add(d);
      summary.Add(d, c);
      if (sink) sink(s, d, c);
    }
    progress.update(s.frames);
  };

  const int64_t slices = (f.frames + kSliceFrames - 1) / kSliceFrames;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<int64_t>(threads, std::max<int64_t>(1, slices)));
  if (threads == 1) {
    std::vector<FrameDamage> frames;
    for (int64_t i = 0; i < slices; ++i) {
      ReadSlice(f, path, i, frames);
      consume(frames);
    }
  } else {
    // Reader r takes slices r, r + threads, ...; a slot per slice in flight. A slot is only ever
    // its one reader's and the joiner's, so each has its own signal: a change wakes the one thread
    // waiting on it, not every reader.
    const size_t slots = static_cast<size_t>(threads) * kAheadPerReader;
    std::vector<Slice> ring(slots);
    std::vector<std::condition_variable> changed(slots);
    std::mutex m;
    bool stop = false;
    std::vector<std::thread> readers;
    for (unsigned r = 0; r < threads; ++r) {
      readers.emplace_back([&, r] {
        std::unique_ptr<OpenedFile> own;
        for (int64_t i = r; i < slices; i += threads) {
          const size_t k = static_cast<size_t>(i) % slots;
          Slice& slot = ring[k];
          {
            std::unique_lock<std::mutex> lock(m);
            changed[k].wait(lock, [&] { return stop || slot.index == -1; });
            if (stop) return;
          }
          std::vector<FrameDamage> frames;
          std::exception_ptr error;
          try {
            if (!own) {
              own = std::make_unique<OpenedFile>(openForReading(serverPathOf(f, path)));
              ServerClient::check(own->tessel->put_CompressedVideo(VARIANT_TRUE), path);
            }
            ReadSlice(*own, path, i, frames);
          } catch (...) {
            error = std::current_exception();
          }
          std::lock_guard<std::mutex> lock(m);
          slot.index = i;
          slot.frames = std::move(frames);
          slot.error = error;
          slot.ready = true;
          changed[k].notify_all();
          if (error) return;
        }
      });
    }
    auto join = [&] {
      {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
      }
      for (auto& c : changed) c.notify_all();
      for (auto& t : readers) t.join();
    };
    try {
      for (int64_t i = 0; i < slices; ++i) {
        const size_t k = static_cast<size_t>(i) % slots;
        Slice& slot = ring[k];
        std::vector<FrameDamage> frames;
        {
          std::unique_lock<std::mutex> lock(m);
          changed[k].wait(lock, [&] { return slot.ready && slot.index == i; });
          if (slot.error) std::rethrow_exception(slot.error);
          frames = std::move(slot.frames);
          slot = Slice{};
        }
        changed[k].notify_all();
        consume(frames);
      }
    } catch (...) {
      join();
      throw;
    }
    join();
  }
  progress.finish();
  summary.Finish();
  s.runs = tracker.runs();
  return s;
}

Json FrameDamageJson(const FrameDamage& d, const Continuity& c, double frameRate) {
  Json perSequence = Json::array();
  for (int i = 0; i < d.sequences; ++i) {
    const auto& q = d.perSequence[i];
    if (q.videoErrorBlocks == 0 && q.audioErrorSamples == 0) continue;
    perSequence.push_back(Json{{"n", i},
                               {"video_error_blocks", int{q.videoErrorBlocks}},
                               {"video_sta", StaJson(q.sta)},
                               {"audio_error_samples", int{q.audioErrorSamples}},
                               {"audio_error_blocks", int{q.audioErrorBlocks}},
                               {"audio_concealed_blocks", int{q.audioConcealedBlocks}}});
  }
  return Json{
      {"index", d.index},
      {"offset", d.offset},
      {"time_ms", std::round(d.index * 1000000.0 / frameRate) / 1000.0},
      {"timecode", d.packs.timecode ? Json(dvmeta::FormatTimecode(*d.packs.timecode)) : Json(nullptr)},
      {"recorded", d.packs.recorded ? Json(dvmeta::FormatIso(*d.packs.recorded)) : Json(nullptr)},
      {"damaged", d.damaged()},
      {"readable", d.readable},
      {"header_damaged", d.headerDamaged},
      {"block_id_errors", d.blockIdErrors},
      {"video_error_blocks", d.videoErrorBlocks},
      {"video_error_blocks_even", d.videoErrorBlocksEven},
      {"video_sta", StaJson(d.videoSta)},
      {"video_sta_even", StaJson(d.videoStaEven)},
      {"video_uncorrected_blocks", d.videoUncorrectedBlocks},
      {"video_fully_concealed", d.videoFullyConcealed},
      {"audio_error_samples", Json::array({d.audioErrorSamples[0], d.audioErrorSamples[1]})},
      {"audio_error_samples_even", d.audioErrorSamplesEven},
      {"audio_error_blocks", d.audioErrorBlocks},
      {"audio_error_blocks_even", d.audioErrorBlocksEven},
      {"audio_concealed_blocks", d.audioConcealedBlocks},
      {"audio_concealed_blocks_even", d.audioConcealedBlocksEven},
      {"audio_fully_concealed", d.audioFullyConcealed},
      {"dif_sequences", perSequence},
      {"no_subcode_packs", d.noSubcodePacks},
      {"no_vaux_packs", d.noVauxPacks},
      {"no_aaux_packs", d.noAauxPacks},
      {"no_video_source_or_control", d.noVideoSourceOrControl},
      {"no_audio_source_or_control", d.noAudioSourceOrControl},
      {"timecode_repeated", c.timecodeRepeated},
      {"timecode_non_consecutive", c.timecodeNonConsecutive},
      {"recorded_repeated", c.recordedRepeated},
      {"recorded_non_consecutive", c.recordedNonConsecutive},
      {"rec_start", d.recStart},
      {"rec_end", d.recEnd},
      {"absolute_track", d.absoluteTrack ? Json(*d.absoluteTrack) : Json(nullptr)},
      {"absolute_track_repeated", c.absoluteTrackRepeated},
      {"absolute_track_non_consecutive", c.absoluteTrackNonConsecutive},
      {"seqn", OptionalInt(d.seqn)},
      {"seqn_repeated", c.seqnRepeated},
      {"seqn_non_consecutive", c.seqnNonConsecutive},
      {"captions", d.captions},
      {"caption_parity_error", d.captionParityError},
  };
}

Json QualityRunJson(const dvmeta::QualityRun& r) {
  const auto& q = r.qualities;
  return Json{{"first_frame", r.firstFrame},
              {"frames", r.frames},
              {"system", q.width == 0 ? Json(nullptr) : Json(q.is625 ? "625/50" : "525/60")},
              {"size", q.width == 0 ? Json(nullptr) : Json(std::to_string(q.width) + "x" + std::to_string(q.height))},
              {"sampling", q.sampling.empty() ? Json(nullptr) : Json(q.sampling)},
              {"aspect", q.width == 0 ? Json(nullptr) : Json(q.wide ? "16:9" : "4:3")},
              {"audio_rate", q.audioRate ? Json(q.audioRate) : Json(nullptr)},
              {"audio_channels", q.audioChannels},
              {"audio_bits", q.audioBits ? Json(q.audioBits) : Json(nullptr)},
              {"frames_with_captions", r.framesWithCaptions}};
}

namespace {

Json CountsJson(const DamageCounts& c) {
  return Json{{"damaged_frames", c.damagedFrames},
              {"video_error_blocks", c.videoErrorBlocks},
              {"video_uncorrected_blocks", c.uncorrectedBlocks},
              {"audio_error_samples", c.audioErrorSamples},
              {"fully_concealed_frames", c.fullyConcealedFrames},
              {"even_only_frames", c.evenOnlyFrames},
              {"odd_only_frames", c.oddOnlyFrames}};
}

}  // namespace

Json DamageSummaryJson(const DamageSummary& s) {
  Json recordings = Json::array();
  for (size_t i = 0; i < s.recordings.size(); ++i) {
    const auto& r = s.recordings[i];
    Json j = sceneJson(r.scene, static_cast<int>(i + 1), s.frameRate);
    Json worst = Json::array();
    for (const auto& w : r.worst)
      worst.push_back(Json{{"index", w.index},
                           {"time_ms", std::round(w.index * 1000000.0 / s.frameRate) / 1000.0},
                           {"timecode", w.timecode ? Json(dvmeta::FormatTimecode(*w.timecode)) : Json(nullptr)},
                           {"readable", w.readable},
                           {"video_error_blocks", w.videoErrorBlocks},
                           {"audio_error_samples", w.audioErrorSamples}});
    j.update(CountsJson(r));
    j.update(Json{{"timecode_breaks", r.timecodeBreaks}, {"worst_frames", worst}});
    recordings.push_back(j);
  }
  Json j{{"frames", s.frames}};
  j.update(CountsJson(s));
  j.update(Json{{"missing_pack_frames", s.missingPackFrames}, {"recordings", recordings}});
  return j;
}

std::string damageLine(const DamageSummary& s) {
  char line[256];
  if (s.damagedFrames == 0) {
    std::snprintf(line, sizeof line, "none of %lld frames damaged", static_cast<long long>(s.frames));
    return line;
  }
  std::snprintf(line, sizeof line,
                "%lld of %lld frames damaged: %lld video blocks marked (%lld uncorrected), %lld audio error samples",
                static_cast<long long>(s.damagedFrames), static_cast<long long>(s.frames),
                static_cast<long long>(s.videoErrorBlocks), static_cast<long long>(s.uncorrectedBlocks),
                static_cast<long long>(s.audioErrorSamples));
  return line;
}

namespace {

const char* Flag(bool b) { return b ? "1" : "0"; }

// One CSV line a frame; the columns are CsvHeader's.
constexpr const char* kCsvHeader =
    "file,index,offset,time_ms,timecode,recorded,damaged,video_error_blocks,video_uncorrected_blocks,"
    "sta_2,sta_4,sta_6,sta_7,sta_10,sta_12,sta_14,sta_15,sta_reserved,video_error_blocks_even,"
    "video_fully_concealed,audio_error_samples_1,audio_error_samples_2,audio_error_samples_even,"
    "audio_fully_concealed,header_damaged,block_id_errors,no_subcode_packs,no_vaux_packs,no_aaux_packs,"
    "no_video_source_or_control,no_audio_source_or_control,timecode_repeated,timecode_non_consecutive,"
    "recorded_repeated,recorded_non_consecutive,rec_start,rec_end,absolute_track,seqn";

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + '"';
}

void PrintCsvLine(const std::string& file, const FrameDamage& d, const Continuity& c, double frameRate) {
  int reserved = 0;
  for (int v = 1; v < dvmeta::kStaValues; ++v)
    if (!dvmeta::StaIsConcealed(v) && !dvmeta::StaIsUncorrected(v)) reserved += d.videoSta[v];
  std::printf(
      "%s,%lld,%llu,%.3f,%s,%s,%s,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%s,%d,%d,%d,%s,%s,%d,%s,%s,%s,%s,%s,%s,%s,%s,"
      "%s,%s,%s,%s,%s\n",
      CsvField(file).c_str(), static_cast<long long>(d.index), static_cast<unsigned long long>(d.offset),
      d.index * 1000.0 / frameRate, d.packs.timecode ? dvmeta::FormatTimecode(*d.packs.timecode).c_str() : "",
      d.packs.recorded ? dvmeta::FormatIso(*d.packs.recorded).c_str() : "", Flag(d.damaged()), d.videoErrorBlocks,
      d.videoUncorrectedBlocks, d.videoSta[2], d.videoSta[4], d.videoSta[6], d.videoSta[7], d.videoSta[10],
      d.videoSta[12], d.videoSta[14], d.videoSta[15], reserved, d.videoErrorBlocksEven, Flag(d.videoFullyConcealed),
      d.audioErrorSamples[0], d.audioErrorSamples[1], d.audioErrorSamplesEven, Flag(d.audioFullyConcealed),
      Flag(d.headerDamaged), d.blockIdErrors, Flag(d.noSubcodePacks), Flag(d.noVauxPacks), Flag(d.noAauxPacks),
      Flag(d.noVideoSourceOrControl), Flag(d.noAudioSourceOrControl), Flag(c.timecodeRepeated),
      Flag(c.timecodeNonConsecutive), Flag(c.recordedRepeated), Flag(c.recordedNonConsecutive), Flag(d.recStart),
      Flag(d.recEnd), d.absoluteTrack ? std::to_string(*d.absoluteTrack).c_str() : "",
      d.seqn ? std::to_string(*d.seqn).c_str() : "");
}

void PrintText(const DamageSummary& s) {
  std::printf("%s\n", s.file.c_str());
  std::printf("  %s\n", damageLine(s).c_str());
  if (s.fullyConcealedFrames > 0)
    std::printf("  %lld frames wholly concealed\n", static_cast<long long>(s.fullyConcealedFrames));
  if (s.missingPackFrames > 0)
    std::printf("  %lld frames with packs missing (see --json or --csv)\n",
                static_cast<long long>(s.missingPackFrames));
  for (size_t i = 0; i < s.recordings.size(); ++i) {
    const auto& r = s.recordings[i];
    std::printf("%s\n", sceneLine(r.scene, static_cast<int>(i + 1), s.frameRate).c_str());
    std::printf("       %lld of %lld frames damaged, %lld uncorrected blocks, %lld audio error samples\n",
                static_cast<long long>(r.damagedFrames), static_cast<long long>(r.scene.frames),
                static_cast<long long>(r.uncorrectedBlocks), static_cast<long long>(r.audioErrorSamples));
    if (r.evenOnlyFrames > 0 || r.oddOnlyFrames > 0)
      std::printf("       errors only in even DIF sequences in %lld frames, only in odd in %lld (a playback head?)\n",
                  static_cast<long long>(r.evenOnlyFrames), static_cast<long long>(r.oddOnlyFrames));
    if (r.timecodeBreaks > 0) std::printf("       %lld timecode breaks\n", static_cast<long long>(r.timecodeBreaks));
    for (const auto& w : r.worst) {
      std::printf("       worst: frame %lld at %s, timecode %s: ", static_cast<long long>(w.index),
                  formatTime(w.index * 1000.0 / s.frameRate).c_str(),
                  w.timecode ? dvmeta::FormatTimecode(*w.timecode).c_str() : "none");
      if (w.readable)
        std::printf("%d video blocks, %d audio error samples\n", w.videoErrorBlocks, w.audioErrorSamples);
      else
        std::printf("no DV header\n");
    }
  }
  // Where the frames' qualities change, when they do.
  if (s.runs.size() > 1)
    for (const auto& run : s.runs) {
      const auto& q = run.qualities;
      std::printf("  frames %lld-%lld: ", static_cast<long long>(run.firstFrame),
                  static_cast<long long>(run.firstFrame + run.frames - 1));
      if (q.width == 0) {
        std::printf("no DV header\n");
        continue;
      }
      std::printf("%s %dx%d %s %s, ", q.is625 ? "625/50" : "525/60", q.width, q.height, q.sampling.c_str(),
                  q.wide ? "16:9" : "4:3");
      if (q.audioRate > 0)
        std::printf("%d Hz, %d channels, %d bits\n", q.audioRate, q.audioChannels, q.audioBits);
      else
        std::printf("no audio source pack\n");
    }
}

}  // namespace

// The XML goes out as the frames come, through the output's temporary; a failure anywhere leaves
// what was at the output's name before.
int CheckCommand::runXml(const CheckOptions& o) {
  if (o.files.size() != 1) throw UsageError("--xml describes one FILE (one document, one medium)");
  const std::string& file = o.files[0];
  OutputFile out(o.output.empty() ? "-" : o.output, o.files, overwrite());
  struct stat st;
  const int64_t size = ::stat(file.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  std::unique_ptr<XmlReport> report;
  const auto start = [&](const DamageSummary& at) {
    report = std::make_unique<XmlReport>([&](const char* p, size_t n) { out.write(p, n); }, "kotessel",
                                         KOTESSEL_VERSION, XmlReport::Media{file, size, at.is625});
  };
  const DamageSummary s =
      ScanDamage(file, o.threads, quiet(), [&](const DamageSummary& at, const FrameDamage& d, const Continuity& c) {
        if (!report) start(at);
        report->add(d, c);
      });
  if (!report) start(s);
  report->finish();
  out.commit();
  return o.failOnDamage && s.damagedFrames > 0 ? 3 : 0;
}

CheckCommand::CheckCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "check", "Report what is damaged in DV files, frame by frame", global),
      o_(std::make_unique<CheckOptions>()) {
  options().files(o_->names);
  CLI::App* cmd = options().app();
  options().json(o_->json, "Print JSON: every frame, the runs of like qualities, the summary");
  cmd->add_flag("--csv", o_->csv, "Print one CSV line a frame");
  cmd->add_flag("--fail-on-damage", o_->failOnDamage, "Exit 3 when any frame is damaged");
  cmd->add_option("--threads", o_->threads, "Readers in parallel (default: one per core)")->check(CLI::Range(1u, 256u));
  cmd->add_flag("--xml", o_->xml, "Write the report as the archival toolkit's XML (schema 1.2), of one FILE");
  cmd->add_option("-o,--output", o_->output, "File the XML goes to, - for standard output (the default)");
  cmd->add_option("--html", o_->html, "Also write a self-contained HTML report (timeline, thumbnails)");
}

CheckCommand::~CheckCommand() = default;

int CheckCommand::run() {
  const InputList list = o_->names.list();
  o_->files = list.files();
  o_->many = list.many();
  const CheckOptions& o = *o_;
  if (o.xml && (o.json || o.csv)) throw UsageError("--xml cannot be used with --json or --csv");
  if (!o.output.empty() && !o.xml) throw UsageError("-o names the file of --xml");
  if (o.xml) return runXml(o);
  if (o.json && o.csv) throw UsageError("--json and --csv cannot be used together");
  std::optional<HtmlReportFile> html;
  if (!o.html.empty()) html.emplace(o.html, o.files, overwrite());
  // Every frame also goes to the HTML report, when there is one.
  auto alsoHtml = [&](FrameSink sink) -> FrameSink {
    if (!html) return sink;
    return [&html, sink](const DamageSummary& at, const FrameDamage& d, const Continuity& c) {
      if (sink) sink(at, d, c);
      html->add(at, d, c);
    };
  };
  // Every file must open before anything is printed, so that a missing one leaves no half output
  // (a pipe can be read once: it is opened where it is scanned).
  for (const auto& file : o.files)
    if (!InputSpool::needed(file)) openForReading(file);
  bool anyDamage = false;
  const bool several = o.many || o.files.size() > 1;
  if (o.json && several) std::printf("[\n");
  if (o.csv) std::printf("%s\n", kCsvHeader);
  for (size_t i = 0; i < o.files.size(); ++i) {
    const std::string& file = o.files[i];
    DamageSummary s;
    if (html) html->begin(file);
    if (o.json) {
      // Streamed: the frames are printed as they come, the runs and summary after them.
      std::printf("{\n  \"file\": %s,\n  \"frames\": [", jsonFileName(file).c_str());
      bool first = true;
      s = ScanDamage(file, o.threads, quiet(),
                     alsoHtml([&](const DamageSummary& at, const FrameDamage& d, const Continuity& c) {
                       std::printf("%s\n    %s", first ? "" : ",", FrameDamageJson(d, c, at.frameRate).dump().c_str());
                       first = false;
                     }));
      Json runs = Json::array();
      for (const auto& r : s.runs) runs.push_back(QualityRunJson(r));
      std::printf("%s],\n  \"runs\": %s,\n  \"summary\": %s\n}%s\n", first ? "" : "\n  ", runs.dump().c_str(),
                  DamageSummaryJson(s).dump().c_str(), several && i + 1 < o.files.size() ? "," : "");
    } else if (o.csv) {
      s = ScanDamage(file, o.threads, quiet(),
                     alsoHtml([&](const DamageSummary& at, const FrameDamage& d, const Continuity& c) {
                       PrintCsvLine(file, d, c, at.frameRate);
                     }));
    } else {
      s = ScanDamage(file, o.threads, quiet(), alsoHtml(nullptr));
      PrintText(s);
    }
    if (html) html->end(s);
    anyDamage = anyDamage || s.damagedFrames > 0;
  }
  if (o.json && several) std::printf("]\n");
  if (html) html->commit();
  return o.failOnDamage && anyDamage ? 3 : 0;
}

}  // namespace kotessel::cli
