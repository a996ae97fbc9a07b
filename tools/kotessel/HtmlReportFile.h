// `check --html`: the HTML report of one or more DV files, gathered as the analysis reads them
// and finished with what the server decodes (the pictures through the frame converter as
// `frames` makes them, the audio as `audio` reads it), written through OutputFile.
//
//   HtmlReportFile html(path, inputs, overwrite);  // refuses a bad output before any work
//   for each file: html.begin(input);               // opens it for the pictures and audio
//     html.add(summary, damage, continuity);        // each frame, in order (a FrameSink)
//     html.end(summary);                            // its pictures and audio
//   html.commit();                                  // the document, renamed into place
#pragma once

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HtmlReport.h"
#include "CheckCommand.h"
#include "OutputFile.h"
#include "StoredFrames.h"

namespace kotessel::cli {

class HtmlReportFile {
 public:
  HtmlReportFile(const std::string& path, const std::vector<std::string>& inputs, bool overwrite);

  // Starts the report of `input`: opens it for what the report decodes; its frames follow.
  void begin(const std::string& input);
  // One frame as check's scan hands it out. A frame that starts a recording of the summary starts
  // one in the report too.
  void add(const DamageSummary& summary, const dvmeta::FrameDamage& damage, const dvmeta::Continuity& continuity);
  // The file's last frames (`summary` as the scan ended), then the pictures and audio the report shows.
  void end(const DamageSummary& summary);
  // Writes the document and renames it into place.
  void commit();

 private:
  OutputFile out_;
  std::string input_;
  std::unique_ptr<OpenedFile> file_;
  // The scene finder names a recording a few frames after its first one (it holds back a frame
  // that breaks until the next shows whether it stands), so frames wait here that long.
  struct Pending {
    dvmeta::FrameDamage damage;
    dvmeta::Continuity continuity;
  };
  void noteStarts(const DamageSummary& summary);
  void pass(const Pending& frame);
  std::deque<Pending> pending_;
  std::set<int64_t> starts_;  // first frames of the recordings named so far
  std::unique_ptr<HtmlReport> report_;
  std::vector<std::string> files_, sections_;
};

}  // namespace kotessel::cli
