// The damage report as one self-contained HTML file: a timeline of the whole tape (video and
// audio errors, recording boundaries, timecode breaks) binned to a fixed width, a thumbnail of
// each recording and of the worst frames with their damaged macroblocks painted, an audio level
// strip per recording and the summary table. Images are PNG data: URIs and the document forbids
// itself every fetch (its content security policy), so it opens offline anywhere.
//
//   HtmlReport report(settings);
//   for each frame: report.add(frame);              // in file order, from frame 0
//   for (auto i : report.picturesWanted()) report.setPicture(i, decoded);
//   report.addAudio(...) over the file's decoded audio, from the start;
//   write report.html()
//
// Memory stays flat in tape length: frames are folded into bins as they come, and only the worst
// frames keep their damaged blocks. No COM here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Picture.h"
#include "dvmeta/MacroblockMap.h"

namespace kotessel::cli {

class HtmlReport {
 public:
  struct Settings {
    std::string file;      // the DV file's name, as bytes
    long long frames = 0;  // in the file, for the timeline's bins
    double frameRate = 25.0;
    int sequences = 12;  // DIF sequences a frame: 10 or 12
    dvmeta::VideoSampling sampling = dvmeta::VideoSampling::k420;
    int sampleRate = 0;  // of the decoded audio; 0 without audio
    int channels = 0;
  };
  struct DamagedBlock {
    int sequence = 0;
    int block = 0;  // in its DIF sequence, 0..149
    int sta = 0;
  };
  struct Frame {
    long long index = 0;
    int videoErrorBlocks = 0;  // STA not 0
    int videoUncorrected = 0;  // STA 7 or 15
    bool videoConcealed = false;
    long long audioErrorSamples = 0;  // error codes, every channel pair
    long long audioSamples = 0;       // sample slots the frame holds; 0 when not known
    bool audioConcealed = false;
    bool timecodeBreak = false;   // repeated or not consecutive
    bool recordingStart = false;  // a new recording begins (frame 0 always does)
    std::string timecode;         // as shown; "" when the frame has none
    std::string recorded;         // recording date and time as shown; ""
    std::vector<DamagedBlock> blocks;
  };

  static constexpr int kTimelineBins = 1000;
  static constexpr int kLevelBins = 240;
  static constexpr int kWorstFrames = 6;

  explicit HtmlReport(Settings settings);

  void add(Frame frame);
  // The frames whose pictures the report shows: the first of each recording and the worst frames.
  std::vector<long long> picturesWanted() const;
  // The decoded RGB picture of frame `index`, one of picturesWanted(); others are ignored.
  void setPicture(long long index, const Picture& picture);
  // `samples` samples of every channel (interleaved, 16-bit), continuing from the last call.
  void addAudio(const int16_t* interleaved, size_t samples);

  std::string html() const;

 private:
  struct Bin {
    float video = 0, uncorrected = 0, audio = 0;  // largest share of a frame in the bin
    int damaged = 0;
    bool concealed = false, timecodeBreak = false;
  };
  struct Recording {
    Frame first;
    long long frames = 0, damaged = 0, videoBlocks = 0, uncorrected = 0, audioErrors = 0, concealed = 0;
    std::vector<std::vector<uint16_t>> peaks;  // per channel, kLevelBins peaks of |sample|
    std::string png;
  };
  struct Worst {
    Frame frame;
    std::string png;
  };

  static bool worse(const Frame& a, const Frame& b);
  bool damaged(const Frame& f) const;
  std::string frameTime(long long index) const;
  void timeline(class HtmlWriter& w) const;
  void summary(HtmlWriter& w) const;
  void recordings(HtmlWriter& w) const;
  void worstFrames(HtmlWriter& w) const;
  void levels(HtmlWriter& w, const Recording& r) const;

  Settings settings_;
  std::vector<Bin> bins_;
  std::vector<Recording> recordings_;
  std::vector<Worst> worst_;  // worst first
  long long added_ = 0;
  long long audioAt_ = 0;  // samples of each channel seen by addAudio
  size_t audioRecording_ = 0;
};

}  // namespace kotessel::cli
