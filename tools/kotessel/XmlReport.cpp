#include "XmlReport.h"

#include <cstdio>

#include "MetaReport.h"

namespace kotessel::cli {

namespace {

// Open elements of the document around a run's frame elements: dvrescue, media, frames.
constexpr int kFrameDepth = 3;

const char* const kTrue = "1";

// A frame gets an element when it is damaged or something in it or about it is out of the way.
bool notable(const dvmeta::FrameDamage& f, const dvmeta::Continuity& c, const char* caption) {
  return f.damaged() || caption != nullptr || c.timecodeRepeated || c.timecodeNonConsecutive || c.recordedRepeated ||
         c.recordedNonConsecutive || c.absoluteTrackRepeated || c.absoluteTrackNonConsecutive || c.seqnRepeated ||
         c.seqnNonConsecutive || f.recStart || f.recEnd || f.captionParityError || f.noSubcodePacks || f.noVauxPacks ||
         f.noAauxPacks || f.noVideoSourceOrControl || f.noAudioSourceOrControl || f.videoFullyConcealed ||
         f.audioFullyConcealed;
}

void flag(XmlStream& out, const char* name, bool on) {
  if (on) out.attribute(name, kTrue);
}

// The schema's one audio error type: a block filled with the error code.
constexpr int kAudioErrorType = 1;

// <NAME t="T" n="N"/> when N is not 0, with n_even (the share of even DIF sequences) when given.
void count(XmlStream& out, const char* name, int type, int n, std::optional<int> even = std::nullopt) {
  if (n == 0) return;
  out.open(name);
  out.attribute("t", type);
  out.attribute("n", n);
  if (even) out.attribute("n_even", *even);
  out.close();
}

}  // namespace

std::string XmlPts(int64_t index, bool is625) {
  // Microseconds, rounded to the nearest: 40000 a frame, or 1001000000 / 30000 = 100100 / 3.
  const int64_t us = is625 ? index * 40000 : (index * 100100 * 2 + 3) / 6;
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", static_cast<long long>(us / 3600000000),
                static_cast<long long>(us / 60000000 % 60), static_cast<long long>(us / 1000000 % 60),
                static_cast<long long>(us % 1000000));
  return text;
}

XmlReport::XmlReport(XmlStream::Sink sink, const std::string& program, const std::string& version, const Media& media)
    : is625_(media.is625),
      doc_(std::move(sink), XmlStream::Kind::Document),
      run_([this](const char* p, size_t n) { held_.append(p, n); }, XmlStream::Kind::Fragment, kFrameDepth) {
  doc_.open("dvrescue", kXmlNamespace);
  doc_.attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  doc_.attribute("xsi:schemaLocation", std::string(kXmlNamespace) + " " + kXmlNamespace + "/dvrescue.xsd");
  doc_.attribute("version", kXmlSchemaVersion);
  doc_.open("creator");
  doc_.open("program");
  doc_.text(program);
  doc_.close();
  doc_.open("version");
  doc_.text(version);
  doc_.close();
  doc_.close();
  doc_.open("media");
  doc_.attribute("ref", media.ref);
  doc_.attribute("format", "DV");
  doc_.attribute("size", media.size);
}

void XmlReport::add(const dvmeta::FrameDamage& frame, const dvmeta::Continuity& continuity) {
  if (inRun_ && continuity.newRun) endRun();
  if (!inRun_) {
    inRun_ = true;
    qualities_ = dvmeta::QualitiesOf(frame);
    runFirst_ = frame.index;
    runCount_ = 0;
    captioned_ = 0;
    first_ = Held{frame, continuity};
  } else {
    // Captions beginning or ending inside a run: the run is then partly captioned.
    const char* caption = frame.captions == lastCaptioned_ ? nullptr : frame.captions ? "on" : "off";
    if (notable(frame, continuity, caption)) writeFrame(run_, frame, continuity, caption);
  }
  ++runCount_;
  if (frame.captions) ++captioned_;
  lastCaptioned_ = frame.captions;
}

void XmlReport::endRun() {
  const bool partly = captioned_ != 0 && captioned_ != runCount_;
  doc_.open("frames");
  // A run of frames that are not DV has no qualities to tell.
  const bool dv = qualities_.width != 0;
  if (dv) doc_.attribute("scan_type", "B");  // DV25 is interlaced, the bottom field first
  doc_.attribute("count", runCount_);
  doc_.attribute("pts", XmlPts(runFirst_, is625_));
  doc_.attribute("end_pts", XmlPts(runFirst_ + runCount_, is625_));
  if (dv) {
    doc_.attribute("size", std::to_string(qualities_.width) + "x" + std::to_string(qualities_.height));
    doc_.attribute("video_rate", qualities_.is625 ? "25" : "30000/1001");
    doc_.attribute("chroma_subsampling", qualities_.sampling);
    doc_.attribute("aspect_ratio", qualities_.wide ? "16/9" : "4/3");
    if (qualities_.audioRate != 0) doc_.attribute("audio_rate", qualities_.audioRate);
    doc_.attribute("channels", qualities_.audioChannels);
  }
  if (captioned_ != 0) doc_.attribute("captions", partly ? "p" : "y");
  // The first frame opens the captions of a partly captioned run.
  const char* firstCaption = partly && first_->frame.captions ? "on" : nullptr;
  if (notable(first_->frame, first_->continuity, firstCaption))
    writeFrame(doc_, first_->frame, first_->continuity, firstCaption);
  run_.flush();
  held_.drain([this](const char* p, size_t n) { doc_.splice(std::string_view(p, n)); });
  doc_.close();
  inRun_ = false;
  first_.reset();
}

void XmlReport::writeFrame(XmlStream& out, const dvmeta::FrameDamage& f, const dvmeta::Continuity& c,
                           const char* caption) {
  out.open("frame");
  out.attribute("n", f.index);
  out.attribute("pos", static_cast<int64_t>(f.offset));
  out.attribute("pts", XmlPts(f.index, is625_));
  if (f.absoluteTrack) out.attribute("abst", *f.absoluteTrack);
  flag(out, "abst_r", c.absoluteTrackRepeated);
  flag(out, "abst_nc", c.absoluteTrackNonConsecutive);
  if (f.packs.timecode) out.attribute("tc", dvmeta::FormatTimecode(*f.packs.timecode));
  flag(out, "tc_r", c.timecodeRepeated);
  flag(out, "tc_nc", c.timecodeNonConsecutive);
  if (f.packs.recorded) out.attribute("rdt", recordedText(f.packs.recorded));
  flag(out, "rdt_r", c.recordedRepeated);
  flag(out, "rdt_nc", c.recordedNonConsecutive);
  flag(out, "rec_start", f.recStart);
  flag(out, "rec_end", f.recEnd);
  if (f.seqn) {
    const char hex[2] = {"0123456789ABCDEF"[*f.seqn & 0xF], '\0'};
    out.attribute("seqn", hex);
  }
  flag(out, "seqn_r", c.seqnRepeated);
  flag(out, "seqn_nc", c.seqnNonConsecutive);
  if (caption != nullptr) out.attribute("caption", caption);
  if (f.captionParityError) out.attribute("caption-parity", "mismatch");
  // no_pack when no area has a pack (a frame that is not DV has none), otherwise the areas
  // without one.
  const bool noPack = f.noPacks() || !f.readable;
  flag(out, "no_pack", noPack);
  flag(out, "no_pack_sub", !noPack && f.noSubcodePacks);
  flag(out, "no_pack_vid", !noPack && f.noVauxPacks);
  flag(out, "no_pack_aud", !noPack && f.noAauxPacks);
  // Only an area that has packs can lack its source and source control packs.
  flag(out, "no_sourceorcontrol_vid", !f.noVauxPacks && f.noVideoSourceOrControl);
  flag(out, "no_sourceorcontrol_aud", !f.noAauxPacks && f.noAudioSourceOrControl);
  flag(out, "full_conceal", f.videoFullyConcealed && f.audioFullyConcealed);
  flag(out, "full_conceal_vid", f.videoFullyConcealed);
  flag(out, "full_conceal_aud", f.audioFullyConcealed);

  // Audio blocks count when the error code fills them, as a deck marks a lost block.
  for (int s = 0; s < f.sequences; ++s) {
    const dvmeta::SequenceDamage& d = f.perSequence[s];
    if (d.videoErrorBlocks == 0 && d.audioConcealedBlocks == 0) continue;
    out.open("dseq");
    out.attribute("n", s);
    for (int t = 1; t < dvmeta::kStaValues; ++t) count(out, "sta", t, d.sta[t]);
    count(out, "aud", kAudioErrorType, d.audioConcealedBlocks);
    out.close();
  }
  for (int t = 1; t < dvmeta::kStaValues; ++t) count(out, "sta", t, f.videoSta[t], f.videoStaEven[t]);
  count(out, "aud", kAudioErrorType, f.audioConcealedBlocks, f.audioConcealedBlocksEven);
  out.close();
}

void XmlReport::finish() {
  if (inRun_) endRun();
  run_.finish();
  doc_.finish();
}

}  // namespace kotessel::cli
