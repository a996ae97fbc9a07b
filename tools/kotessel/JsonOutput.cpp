#include "JsonOutput.h"

#include <cstdio>

#include "StoredFrames.h"

namespace kotessel::cli {

std::string jsonNameMark(size_t i) { return "\x01name" + std::to_string(i); }

std::string jsonText(Json j, const std::string& file, const std::vector<std::string>& names) {
  constexpr const char* kMark = "\x01file";
  j["file"] = kMark;
  std::string text = j.dump(2);
  auto put = [&](const std::string& mark, const std::string& name) {
    const std::string marked = Json(mark).dump();
    if (const size_t at = text.find(marked); at != std::string::npos)
      text.replace(at, marked.size(), jsonFileName(name));
  };
  put(kMark, file);
  for (size_t i = 0; i < names.size(); ++i) put(jsonNameMark(i), names[i]);
  return text;
}

}  // namespace kotessel::cli
