#include "CodecLog.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

namespace kofw {

namespace {

// A line may arrive in pieces; each thread's are gathered until its line ends. Kept in a table
// rather than in thread-local storage: this module is unloaded while the process runs on, and a
// thread's storage of an unloaded module is left dangling for whoever walks it (the leak checker
// crashed at exit scanning it).
struct PartLine {
  std::string text;
  int printPrefix = 1;
};
std::mutex g_linesMutex;
std::map<std::thread::id, PartLine> g_lines;

void WriteLine(void* avcl, int level, const char* fmt, va_list args) {
  if (level > av_log_get_level()) return;
  std::lock_guard<std::mutex> lock(g_linesMutex);
  PartLine& line = g_lines[std::this_thread::get_id()];
  char piece[1024];
  av_log_format_line2(avcl, level, fmt, args, piece, sizeof piece, &line.printPrefix);
  if (line.text.empty()) line.text = "libavcodec: ";
  line.text += piece;
  if (line.text.back() != '\n') return;
  std::fwrite(line.text.data(), 1, line.text.size(), stderr);
  g_lines.erase(std::this_thread::get_id());
}

}  // namespace

void CodecLog::Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(WriteLine);
  });
}

}  // namespace kofw
