// The names split gives its files: the default by date, templates, clashes and refusals.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingName.h"

namespace {

using kotessel::cli::CheckNameTemplate;
using kotessel::cli::RecordingFileNames;
using kotessel::cli::RecordingNameFields;

TEST(RecordingName, TemplatesAndTheDefault) {
  const std::vector<RecordingNameFields> fields = {
      {"2019.05.04_10-11-12", "10-20-30-12", 1, "tape"},
      {"", "", 2, "tape"},
      {"2019.05.04_10-11-12", "10-20-30-12", 3, "tape"},
  };
  struct Case {
    const char* tmpl;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"2019.05.04_10-11-12.dv", "recording_002.dv", "2019.05.04_10-11-12-2.dv"}},
      {"{date}", {"2019.05.04_10-11-12.dv", "nodate.dv", "2019.05.04_10-11-12-2.dv"}},
      {"{base}_{index}", {"tape_001.dv", "tape_002.dv", "tape_003.dv"}},
      {"{timecode}.dv", {"10-20-30-12.dv", "notimecode.dv", "10-20-30-12-2.dv"}},
      {"take", {"take.dv", "take-2.dv", "take-3.dv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_NO_THROW(CheckNameTemplate(c.tmpl[0] ? c.tmpl : "{date}"));
    EXPECT_EQ(RecordingFileNames(c.tmpl, fields), c.names);
  }
  // A clash with a name a later rule made: still distinct.
  EXPECT_EQ(RecordingFileNames("{base}", {{"", "", 1, "a"}, {"", "", 2, "a-2"}, {"", "", 3, "a"}}),
            (std::vector<std::string>{"a.dv", "a-2.dv", "a-3.dv"}));
}

TEST(RecordingName, BadTemplatesAreRefused) {
  for (const char* bad : {"{day}", "{date", "date}", "a/{index}", "../x", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(CheckNameTemplate(bad), std::invalid_argument);
  }
}

}  // namespace
