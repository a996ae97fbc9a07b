#include "RecordingName.h"

#include <cstdio>
#include <set>
#include <stdexcept>

namespace kotessel::cli {

namespace {

constexpr const char* kDv = ".dv";

bool EndsWithDv(const std::string& s) { return s.size() >= 3 && s.compare(s.size() - 3, 3, kDv) == 0; }

std::string Index(int index) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", index);
  return text;
}

// The value of one field; a fact the recording lacks is named so.
std::string Field(const std::string& name, const RecordingNameFields& f) {
  if (name == "date") return f.date.empty() ? "nodate" : f.date;
  if (name == "timecode") return f.timecode.empty() ? "notimecode" : f.timecode;
  if (name == "index") return Index(f.index);
  if (name == "base") return f.base;
  throw std::invalid_argument("{" + name + "} is no field (there are {date}, {timecode}, {index} and {base})");
}

std::string Expand(const std::string& tmpl, const RecordingNameFields& f) {
  std::string out;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '}') throw std::invalid_argument("a } without its {");
    if (tmpl[i] != '{') {
      out += tmpl[i];
      continue;
    }
    const size_t close = tmpl.find('}', i);
    if (close == std::string::npos) throw std::invalid_argument("a { without its }");
    out += Field(tmpl.substr(i + 1, close - i - 1), f);
    i = close;
  }
  return out;
}

}  // namespace

void CheckNameTemplate(const std::string& tmpl) {
  if (tmpl.find('/') != std::string::npos) throw std::invalid_argument("names stay in the folder: no /");
  if (Expand(tmpl, RecordingNameFields{"d", "t", 1, "b"}).empty()) throw std::invalid_argument("the name is empty");
}

std::vector<std::string> RecordingFileNames(const std::string& tmpl, const std::vector<RecordingNameFields>& fields) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const auto& f : fields) {
    std::string stem = tmpl.empty() ? (f.date.empty() ? "recording_" + Index(f.index) : f.date) : Expand(tmpl, f);
    if (EndsWithDv(stem)) stem.resize(stem.size() - 3);
    std::string name = stem + kDv;
    for (int n = 2; taken.count(name); ++n) name = stem + "-" + std::to_string(n) + kDv;
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

}  // namespace kotessel::cli
