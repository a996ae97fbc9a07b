// The names `split` gives its files: a template with the fields {date}, {timecode}, {index} and
// {base}, or by default the recording's date (recording_{index} without one). No COM here.
#pragma once

#include <string>
#include <vector>

namespace kotessel::cli {

// What a recording's name is made of.
struct RecordingNameFields {
  std::string date;      // 2019.05.04_10-11-12; empty without a recording date
  std::string timecode;  // 10-20-30-12 (first frame); empty without a timecode
  int index = 0;         // from 1
  std::string base;      // the input's file name without its folder and a .dv ending
};

// Throws std::invalid_argument saying why for a template with an unknown or unclosed field, a
// slash, or nothing in it.
void CheckNameTemplate(const std::string& tmpl);
// One file name per recording, ".dv" added unless the template ends in it: an empty template is
// the default. Where two names would clash, -2, -3... before the ".dv".
std::vector<std::string> RecordingFileNames(const std::string& tmpl, const std::vector<RecordingNameFields>& fields);

}  // namespace kotessel::cli
