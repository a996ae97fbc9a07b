// The damage report as the archival toolkit's XML (root `dvrescue` in its namespace, version
// 1.2 of its schema): `creator`, `media`, a `frames` element per run of like qualities, and in
// it a `frame` element for each frame with something notable, with its `dseq`, `sta` and `aud`
// children. Written as the frames come: a run's markup waits in a SpillBuffer until the run
// ends (its element's attributes, count and end time first, need the whole run), so memory stays
// flat however long the tape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SpillBuffer.h"
#include "XmlStream.h"
#include "dvmeta/FrameDamage.h"

namespace kotessel::cli {

inline constexpr const char* kXmlNamespace = "https://mediaarea.net/dvrescue";
inline constexpr const char* kXmlSchemaVersion = "1.2";

// Presentation time of frame `index` from the start of the file: HH:MM:SS.ffffff, rounded to
// the microsecond (525/60 frames last 1001/30000 s).
std::string XmlPts(int64_t index, bool is625);

class XmlReport {
 public:
  struct Media {
    std::string ref;  // the path as given
    int64_t size = 0;
    bool is625 = false;  // the file's system, which times every frame, also one that is not DV
  };

  XmlReport(XmlStream::Sink sink, const std::string& program, const std::string& version, const Media& media);
  XmlReport(const XmlReport&) = delete;
  XmlReport& operator=(const XmlReport&) = delete;

  // Frames in file order, each with its continuity (DamageTracker::Add); a new `frames` element
  // starts where the continuity says a run starts.
  void add(const dvmeta::FrameDamage& frame, const dvmeta::Continuity& continuity);
  // Ends the last run and the document.
  void finish();

 private:
  void endRun();
  struct Held {
    dvmeta::FrameDamage frame;
    dvmeta::Continuity continuity;
  };
  void writeFrame(XmlStream& out, const dvmeta::FrameDamage& f, const dvmeta::Continuity& c, const char* caption);

  bool is625_;
  XmlStream doc_;
  SpillBuffer held_;
  XmlStream run_;  // the current run's frame elements, into held_
  bool inRun_ = false;
  dvmeta::FrameQualities qualities_;
  int64_t runFirst_ = 0, runCount_ = 0, captioned_ = 0;
  std::optional<Held> first_;  // the run's first frame, held: its caption mark needs the whole run
  bool lastCaptioned_ = false;
};

}  // namespace kotessel::cli
