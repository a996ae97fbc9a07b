// `check --html`: the HTML report of one or more DV files, gathered as the analysis reads them
// and finished with what the server decodes (the pictures through the frame converter as
// `frames` makes them, the audio as `audio` reads it), written through OutputFile.
//
//   HtmlReportFile html(path, inputs, overwrite);   // refuses a bad output before any work
//   html.begin(tessel, input);                        // each file in turn
//   html.add(damage, continuity, recordingStart, bytes, size);   // each frame, in order
//   html.end(tessel);                                 // its pictures and audio
//   html.commit();                                    // the document, renamed into place
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HtmlReport.h"
#include "OutputFile.h"
#include "kotessel/KoTessel.h"

namespace kotessel::cli {

class HtmlReportFile {
 public:
  HtmlReportFile(const std::string& path, const std::vector<std::string>& inputs, bool overwrite);

  // Starts the report of `input`, open in `tessel`; its frames follow.
  void begin(ITessel* tessel, const std::string& input);
  void add(const dvmeta::FrameDamage& damage, const dvmeta::Continuity& continuity, bool recordingStart,
           const uint8_t* bytes, size_t size) {
    report_->add(damage, continuity, recordingStart, bytes, size);
  }
  // Decodes the pictures and reads the audio the report shows, moving `tessel`'s position.
  void end(ITessel* tessel);
  // Writes the document and renames it into place.
  void commit();

 private:
  OutputFile out_;
  std::string input_;
  double frameRate_ = 25.0;
  int channels_ = 0;  // of the decoded audio; 0 without
  std::unique_ptr<HtmlReport> report_;
  std::vector<std::string> files_, sections_;
};

}  // namespace kotessel::cli
