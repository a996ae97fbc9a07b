// `check --html`: the HTML report of one or more DV files, gathered as the analysis reads them
// and finished with what the server decodes (the pictures through the frame converter as
// `frames` makes them, the audio as `audio` reads it), written through OutputFile.
//
//   HtmlReportFile html(path, inputs, overwrite);  // refuses a bad output before any work
//   for each file: html.begin(input);               // opens it for the pictures and audio
//     html.add(summary, damage, continuity);        // each frame, in order (a FrameSink)
//     html.end();                                   // its pictures and audio
//   html.commit();                                  // the document, renamed into place
#pragma once

#include <memory>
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
  // One frame as check's scan hands it out; a new recording of the summary starts a new one here.
  void add(const DamageSummary& summary, const dvmeta::FrameDamage& damage, const dvmeta::Continuity& continuity);
  // Decodes the pictures and reads the audio the report shows.
  void end();
  // Writes the document and renames it into place.
  void commit();

 private:
  OutputFile out_;
  std::string input_;
  std::unique_ptr<OpenedFile> file_;
  size_t recordings_ = 0;  // recordings of the summary seen so far
  std::unique_ptr<HtmlReport> report_;
  std::vector<std::string> files_, sections_;
};

}  // namespace kotessel::cli
