#include "HtmlReportFile.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "FrameDecoder.h"
#include "ServerClient.h"

namespace kotessel::cli {

namespace {

constexpr int kAudioBlock = 48000;  // samples a read: a second at the highest rate

}  // namespace

HtmlReportFile::HtmlReportFile(const std::string& path, const std::vector<std::string>& inputs, bool overwrite)
    : out_(path, inputs, overwrite) {}

void HtmlReportFile::begin(ITessel* tessel, const std::string& input) {
  HtmlReport::Settings s;
  s.file = input;
  kocom::ComPtr<IUnknown> unk;
  ServerClient::check(tessel->get_videoFormat(unk.put()), input);
  if (auto video = unk.query<IKoVideoFormat>()) video->GetFrameRate(&s.frameRate);
  double durationMs = 0;
  tessel->get_videoDuration(&durationMs);
  s.frames = s.frameRate > 0 ? std::llround(durationMs * s.frameRate / 1000.0) : 0;
  LONG tracks = 0;
  tessel->get_audioTracksCount(&tracks);
  if (tracks > 0) {
    if (SUCCEEDED(tessel->get_audioFormat(unk.put())))
      if (auto audio = unk.query<IKoAudioFormat>()) {
        LONG rate = 0, channels = 0;
        audio->GetSampleRate(&rate);
        audio->GetChannels(&channels);
        s.sampleRate = rate;
        s.channels = channels;
      }
  }
  input_ = input;
  frameRate_ = s.frameRate;
  channels_ = s.channels;
  files_.push_back(input);
  report_ = std::make_unique<HtmlReport>(std::move(s));
}

void HtmlReportFile::end(ITessel* tessel) {
  ServerClient::check(tessel->put_CompressedVideo(VARIANT_TRUE), input_);
  FrameDecoder decoder;
  for (long long index : report_->picturesWanted()) {
    ServerClient::check(tessel->Seek(index * 1000.0 / frameRate_), input_);
    kocom::ComPtr<IUnknown> unk;
    ServerClient::check(tessel->ReadVideo(unk.put()), input_);
    auto frame = unk.query<IKoMediaSample>();
    Picture picture;
    // A frame that does not decode keeps its place in the report, without a picture.
    if (frame && decoder.decode(frame.get(), picture)) report_->setPicture(index, picture);
  }
  if (channels_ > 0) {
    ServerClient::check(tessel->Seek(0), input_);
    for (;;) {
      kocom::ComPtr<IUnknown> unk;
      ServerClient::check(tessel->ReadAudioSamples(kAudioBlock, unk.put()), input_);
      auto block = unk.query<IKoMediaSample>();
      BYTE* data = nullptr;
      LONG size = 0;
      if (block) block->GetBuffer(&data), block->GetSize(&size);
      if (!data || size <= static_cast<LONG>(dvframe::kAudioHeaderBytes)) break;
      const size_t samples = (size - dvframe::kAudioHeaderBytes) / (2 * static_cast<size_t>(channels_));
      report_->addAudio(reinterpret_cast<const int16_t*>(data + dvframe::kAudioHeaderBytes), samples);
    }
  }
  sections_.push_back(report_->section());
  report_.reset();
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
