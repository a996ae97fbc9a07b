// The damage report as one self-contained HTML file: a timeline of the whole tape (video and
// audio errors, recording boundaries, timecode breaks) binned to a fixed width, a thumbnail of
// each recording and of the worst frames with their damaged macroblocks painted, an audio level
// strip per recording and the summary table. Images are PNG data: URIs and the document forbids
// itself every fetch (its content security policy), so it opens offline anywhere.
//
//   HtmlReport report(settings);
//   for each frame: report.add(damage, continuity, recordingStart);
//   for (auto i : report.picturesWanted()) report.setPicture(i, decoded, stored, size);
//   report.addAudio(...) over the file's decoded audio, from the start;
//   write report.html(), or HtmlReport::document() of several files' section()s
//
// Memory stays flat in tape length: frames are folded into bins as they come, and only the worst
// frames are kept. No COM here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Picture.h"
#include "dvmeta/FrameDamage.h"
#include "dvmeta/MacroblockMap.h"

namespace kotessel::cli {

class HtmlReport {
 public:
  struct Settings {
    std::string file;      // the DV file's name, as bytes
    long long frames = 0;  // in the file, for the timeline's bins
    double frameRate = 25.0;
    int sampleRate = 0;  // of the decoded audio; 0 without audio
    int channels = 0;
  };

  static constexpr int kTimelineBins = 1000;
  static constexpr int kLevelBins = 180;  // as wide as a recording's thumbnail
  static constexpr int kWorstFrames = 6;

  explicit HtmlReport(Settings settings);

  // One analysed frame, in file order from frame 0, with its continuity and whether a new
  // recording starts there (frame 0 always does).
  void add(const dvmeta::FrameDamage& damage, const dvmeta::Continuity& continuity, bool recordingStart);
  // The frames whose pictures the report shows: the first of each recording and the worst frames.
  std::vector<long long> picturesWanted() const;
  // The decoded RGB picture of frame `index`, one of picturesWanted() (others are ignored), and
  // the frame as stored, whose video blocks' status says which macroblocks to paint.
  void setPicture(long long index, const Picture& picture, const uint8_t* frame, size_t size);
  // `samples` samples of every channel (interleaved, 16-bit), continuing from the last call.
  void addAudio(const int16_t* interleaved, size_t samples);

  // This file's part of a document: its heading, summary, timeline, recordings and worst frames.
  std::string section() const;
  // The whole document around the sections of one or more files.
  static std::string document(const std::string& title, const std::vector<std::string>& sections);
  // A document of this file alone.
  std::string html() const;

 private:
  // What the report keeps of a frame.
  struct Frame {
    long long index = 0;
    int sequences = 12;
    dvmeta::VideoSampling sampling = dvmeta::VideoSampling::k420;
    int videoErrorBlocks = 0, videoErrorBlocksEven = 0, videoUncorrected = 0;
    bool videoConcealed = false;
    long long audioErrorSamples = 0, audioErrorSamplesEven = 0;
    long long audioSlots = 0;  // sample slots of the audio blocks in use
    bool audioConcealed = false;
    bool timecodeBreak = false;
    bool damaged = false;
    bool unreadable = false;     // no DV header: nothing in it can be trusted
    bool headerDamaged = false;  // a sequence's header block, or the frame cut short
    int blockIdErrors = 0;
    std::string timecode, recorded;                           // as shown; "" when the frame has none
    std::array<int, dvmeta::kMaxSequences> sequenceErrors{};  // video error blocks per DIF sequence
  };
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
  static Frame keep(const dvmeta::FrameDamage& damage, const dvmeta::Continuity& continuity);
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
