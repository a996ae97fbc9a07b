#include "JsonOutput.h"

#include <cstdio>

#include "ServerClient.h"

namespace kotessel::cli {

std::string jsonFileName(const std::string& file) {
  std::string name = "\"";
  const std::u16string units = ServerClient::fileNameToWide(file);
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < units.size();
    if (c == u'"' || c == u'\\') name += '\\';
    if (c < 0x20 || (c >= 0xDC80 && c <= 0xDCFF)) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      name += esc;
      continue;
    }
    name += ServerClient::toUtf8(std::u16string_view(units).substr(i, pair ? 2 : 1));
    if (pair) ++i;
  }
  return name + '"';
}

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

void printJson(Json j, const std::string& file, const std::vector<std::string>& names, FILE* to) {
  std::fprintf(to, "%s\n", jsonText(std::move(j), file, names).c_str());
}

}  // namespace kotessel::cli
