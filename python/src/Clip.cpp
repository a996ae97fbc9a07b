/*
 * Opens a DV file through the server and turns what it reads into Python values. Methods that use
 * the reader release the GIL, take the clip's lock, gather results in plain C++ or Json values,
 * and build Python objects once the GIL is held again. The constructor copies the basic facts out
 * of the reader, so duration, frame count and TV system need neither lock nor open file. After
 * close, whatever needs the reader throws, though an info result already cached is still returned.
 */
#include "Clip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "CheckCommand.h"
#include "ClipReport.h"
#include "UsageError.h"
#include "JsonObject.h"
#include "ParallelAudioReader.h"
#include "StoredFrames.h"
#include "dvformat/DVFrame.h"

namespace kotessel::python {

namespace py = pybind11;
using cli::ServerClient;
using kocom::ComPtr;

cli::ExactTime ExactSeconds(double seconds, const char* what, bool is625) {
  if (!std::isfinite(seconds) || seconds < 0)
    throw cli::UsageError(std::string(what) + " must be a number of seconds, 0 or more");
  // The shortest decimal that reads back as the float, as Python's repr writes it.
  char text[64];
  // Seventeen significant digits identify any double, so the loop ends with an exact match. For
  // 12.5, one and two digits read back as 10 and 12, and three give 12.5.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, seconds);
    if (std::strtod(text, nullptr) == seconds) break;
  }
  std::string written = text;
  // %g switches to an exponent for small values and for whole ones with too few digits: 10 first
  // matches as 1e+01. Such values are rewritten in plain decimal, here 10.000000000, which rounds
  // to nine places.
  if (written.find('e') != std::string::npos) {
    std::snprintf(text, sizeof text, "%.9f", seconds);
    written = text;
  }
  cli::TimeSpec parsed;
  std::string why;
  if (!cli::parseTime(written + "s", parsed, why))
    throw cli::UsageError(std::string(what) + " " + written + ": " + why);
  const auto t = cli::resolveTime(parsed, is625, why);
  if (!t) throw cli::UsageError(std::string(what) + " " + written + ": " + why);
  return *t;
}

Clip::Clip(std::string path) : path_(std::move(path)) {
  py::gil_scoped_release unlocked;
  ServerClient::ensureRegistered();
  reader_ = std::make_unique<cli::ClipReader>(path_);
  is625_ = reader_->is625();
  frames_ = reader_->file().frames;
  frameRate_ = reader_->file().frameRate;
}

void Clip::close() {
  // The GIL is released before the lock is taken, and destruction in reverse order frees the lock
  // before the GIL is taken back. A thread therefore never waits for the lock while holding the
  // GIL, which would deadlock with a reader returning to Python. The other methods keep this order
  // too.
  py::gil_scoped_release unlocked;
  std::lock_guard<std::mutex> hold(lock_);
  // The file is closed while the reader still exists. A second close finds no reader and does
  // nothing.
  if (reader_) reader_->file().tessel->CloseFile();
  reader_.reset();
}

cli::ClipReader& Clip::reader() {
  if (!reader_) throw std::runtime_error(path_ + ": the clip is closed");
  return *reader_;
}

bool Clip::is625() const { return is625_; }

double Clip::duration() const { return frameRate_ > 0 ? static_cast<double>(frames_) / frameRate_ : 0.0; }

long long Clip::frameCount() const { return frames_; }

py::dict Clip::info() {
  // The first result is kept, and later calls return that same dict object without touching the
  // file.
  if (info_) return *info_;
  cli::Json j;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> hold(lock_);
    cli::OpenedFile& f = file();
    const cli::ClipReport report = cli::GatherClipReport(reader(), true);
    // As info does: the damage as far as the frames can be read.
    cli::Json damage = nullptr;
    // A scan that throws leaves damage null, and the rest of the report is still returned. In
    // scenes and check the same failure reaches the caller.
    try {
      damage = cli::DamageSummaryJson(cli::ScanDamage(f, path_, 0, true));
    } catch (const std::exception&) {
    }
    j = cli::ClipReportJson(f, report, damage);
  }
  py::dict d = ToPython(j);
  d["file"] = py::str(path_);
  info_ = d;
  return d;
}

// Takes no lock itself: the caller must hold lock(), because the reader is shared.
long long Clip::seekToFrame(double start) {
  const long long frame = cli::frameAt(ExactSeconds(start, "start", is625()), is625());
  // A start past the end doesn't move the video, but its frame number is still returned for the
  // caller to compare.
  if (frame < file().frames) reader().seekVideo(frame);
  return frame;
}

py::array_t<int16_t> Clip::audio(double start, std::optional<double> duration) {
  std::vector<int16_t> pcm;
  LONG channels = 0;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> hold(lock_);
    cli::OpenedFile& f = file();
    if (!f.audio) throw std::runtime_error(path_ + ": the file has no audio");
    LONG rate = 0;
    f.audio->GetSampleRate(&rate);
    f.audio->GetChannels(&channels);
    // A sample is 16 bits, so a sample frame is two bytes per channel: 4 for stereo.
    const size_t frameBytes = static_cast<size_t>(channels) * 2;
    const long long first = cli::sampleAt(ExactSeconds(start, "start", is625()), rate);
    // -1 stands for no duration given, which reads to the end; a duration of 0 is a real request
    // and yields an empty array.
    const long long wanted = duration ? cli::sampleAt(ExactSeconds(*duration, "duration", is625()), rate) : -1;
    ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), path_);
    if (wanted > 0) pcm.reserve(static_cast<size_t>(wanted) * static_cast<size_t>(channels));
    long long got = 0;
    // One reader per core, each a slice of the clip; the bytes are one reader's.
    cli::ParallelAudioReader parallel(
        {cli::serverPathOf(f, path_), is625(), static_cast<int>(rate), static_cast<int>(channels), f.frames},
        std::max(1u, std::thread::hardware_concurrency()));
    // The callback trims the last block and returns false to stop. With 1000 samples wanted and
    // 900 got, a block of 400 adds 100 and ends the read. Stopping there also keeps wanted - got
    // from going negative before its unsigned cast.
    parallel.read(first, [&](const uint8_t* data, size_t bytes) {
      size_t samples = bytes / frameBytes;
      if (wanted >= 0) samples = std::min<size_t>(samples, static_cast<size_t>(wanted - got));
      const auto* from = reinterpret_cast<const int16_t*>(data);
      pcm.insert(pcm.end(), from, from + samples * static_cast<size_t>(channels));
      got += static_cast<long long>(samples);
      return wanted < 0 || got < wanted;
    });
    // The server gives silence for frames the file no longer holds.
    reader().checkStillWhole();
  }
  // pcm counts single values, so dividing by the channels gives the rows of the array; the minimum
  // of 1 avoids a division by zero.
  const auto n = static_cast<py::ssize_t>(pcm.size() / static_cast<size_t>(std::max<LONG>(channels, 1)));
  py::array_t<int16_t> out({n, static_cast<py::ssize_t>(channels)});
  std::copy(pcm.begin(), pcm.end(), out.mutable_data());
  return out;
}

py::list Clip::scenes() {
  cli::Json list = cli::Json::array();
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> hold(lock_);
    cli::OpenedFile& f = file();
    // As scenes does: the damage scan finds the recordings and counts their damaged frames.
    const auto found = cli::ScanDamage(f, path_, 0, true).recordings;
    for (size_t i = 0; i < found.size(); ++i) {
      // Scenes are numbered from 1, in the order the scan found them.
      cli::Json scene = cli::sceneJson(found[i].scene, static_cast<int>(i + 1), f.frameRate);
      scene["damaged_frames"] = found[i].damagedFrames;
      list.push_back(scene);
    }
  }
  return ToPython(list);
}

py::dict Clip::check() {
  cli::Json frames = cli::Json::array();
  cli::Json runs = cli::Json::array();
  cli::Json summary;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> hold(lock_);
    cli::OpenedFile& f = file();
    // The scan calls back while the GIL is released, so the lambda appends to a Json array and
    // must not touch Python objects.
    const cli::DamageSummary s =
        cli::ScanDamage(f, path_, 0, true,
                        [&](const cli::DamageSummary& at, const dvmeta::FrameDamage& d, const dvmeta::Continuity& c) {
                          frames.push_back(cli::FrameDamageJson(d, c, at.frameRate));
                        });
    for (const auto& r : s.runs) runs.push_back(cli::QualityRunJson(r));
    summary = cli::DamageSummaryJson(s);
  }
  py::dict d;
  d["file"] = py::str(path_);
  d["frames"] = ToPython(frames);
  d["runs"] = ToPython(runs);
  d["summary"] = ToPython(summary);
  return d;
}

}  // namespace kotessel::python
