#include "CodecLog.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace kofw {

namespace {

void WriteLine(void* avcl, int level, const char* fmt, va_list args) {
  if (level > av_log_get_level()) return;
  // A line may arrive in pieces; each thread gathers its own until the line ends.
  thread_local std::string line;
  thread_local int printPrefix = 1;
  char piece[1024];
  av_log_format_line2(avcl, level, fmt, args, piece, sizeof piece, &printPrefix);
  if (line.empty()) line = "libavcodec: ";
  line += piece;
  if (line.empty() || line.back() != '\n') return;
  std::fwrite(line.data(), 1, line.size(), stderr);
  line.clear();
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
