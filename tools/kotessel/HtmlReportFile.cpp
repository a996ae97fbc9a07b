#include "HtmlReportFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FrameDecoder.h"

namespace kotessel::cli {

namespace {

constexpr int kAudioBlock = 48000;  // samples a read: a second at the highest rate
// Frames held back before they go into the report: more than the scene finder lags behind.
constexpr size_t kStartLag = 8;

}  // namespace

namespace {

// Standard output carries check's own summary, JSON or CSV.
const std::string& notStandardOutput(const std::string& path) {
  if (path == "-")
    throw std::runtime_error("--html -: standard output carries the summary; name a file (./- for one called -)");
  return path;
}

}  // namespace

HtmlReportFile::HtmlReportFile(const std::string& path, const std::vector<std::string>& inputs, bool overwrite)
    : out_(notStandardOutput(path), inputs, overwrite) {}

void HtmlReportFile::begin(const std::string& input) {
  file_ = std::make_unique<OpenedFile>(openForReading(input));
  HtmlReport::Settings s;
  s.file = input;
  s.frameRate = file_->frameRate;
  s.frames = file_->frames;
  if (file_->audio) {
    LONG rate = 0, channels = 0;
    file_->audio->GetSampleRate(&rate);
    file_->audio->GetChannels(&channels);
    s.sampleRate = rate;
    s.channels = channels;
  }
  input_ = input;
  pending_.clear();
  starts_.clear();
  files_.push_back(input);
  report_ = std::make_unique<HtmlReport>(std::move(s));
}

void HtmlReportFile::noteStarts(const DamageSummary& summary) {
  for (const auto& r : summary.recordings) starts_.insert(r.scene.firstFrame);
}

void HtmlReportFile::pass(const Pending& frame) {
  report_->add(frame.damage, frame.continuity, starts_.count(frame.damage.index) > 0);
}

void HtmlReportFile::add(const DamageSummary& summary, const dvmeta::FrameDamage& damage,
                         const dvmeta::Continuity& continuity) {
  noteStarts(summary);
  pending_.push_back({damage, continuity});
  if (pending_.size() > kStartLag) {
    pass(pending_.front());
    pending_.pop_front();
  }
}

void HtmlReportFile::end(const DamageSummary& summary) {
  noteStarts(summary);
  for (const auto& frame : pending_) pass(frame);
  pending_.clear();
  ITessel* tessel = file_->tessel.get();
  ServerClient::check(tessel->put_CompressedVideo(VARIANT_TRUE), input_);
  FrameDecoder decoder;
  for (long long index : report_->picturesWanted()) {
    ServerClient::check(tessel->Seek(index * 1000.0 / file_->frameRate), input_);
    const auto frame = readStoredSample(tessel, input_);
    BYTE* data = nullptr;
    LONG size = 0;
    if (frame) frame->GetBuffer(&data), frame->GetSize(&size);
    Picture picture;
    // A frame that does not decode keeps its place in the report, without a picture.
    if (data && size > 0 && decoder.decode(frame.get(), picture))
      report_->setPicture(index, picture, data, static_cast<size_t>(size));
  }
  LONG channels = 0;
  if (file_->audio) file_->audio->GetChannels(&channels);
  if (channels > 0) {
    ServerClient::check(tessel->Seek(0), input_);
    for (;;) {
      kocom::ComPtr<IUnknown> unk;
      ServerClient::check(tessel->ReadAudioSamples(kAudioBlock, unk.put()), input_);
      auto block = unk.try_query<IKoMediaSample>();
      BYTE* data = nullptr;
      LONG size = 0;
      if (block) block->GetBuffer(&data), block->GetSize(&size);
      if (!data || size <= LONG{KOFW_AUDIO_HEADER_SIZE}) break;
      const size_t samples = (size - KOFW_AUDIO_HEADER_SIZE) / (2 * static_cast<size_t>(channels));
      report_->addAudio(reinterpret_cast<const int16_t*>(data + KOFW_AUDIO_HEADER_SIZE), samples);
    }
  }
  sections_.push_back(report_->section());
  report_.reset();
  file_.reset();
}

void HtmlReportFile::commit() {
  const std::string title =
      "Damage report: " + (files_.size() == 1 ? files_.front() : std::to_string(files_.size()) + " files");
  const std::string html = HtmlReport::document(title, sections_);
  const int fd = out_.open();
  for (size_t done = 0; done < html.size();) {
    const ssize_t n = ::write(fd, html.data() + done, html.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(out_.path() + ": " + std::strerror(n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  out_.commit();
}

}  // namespace kotessel::cli
