#include "TestPicture.h"

#include <cmath>
#include <cstdio>
#include <sys/wait.h>

namespace kofw_test {

std::vector<uint8_t> RunCapture(const std::string& command, bool* ok) {
  std::vector<uint8_t> out;
  *ok = false;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  int status = pclose(p);
  *ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

std::vector<uint8_t> TestSource(int width, int height, const char* pixelFormat, int frameIndex) {
  char cmd[512];
  std::snprintf(cmd, sizeof cmd,
                "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=%dx%d:rate=25 "
                "-vf 'select=eq(n\\,%d)' -frames:v 1 -f rawvideo -pix_fmt %s -",
                width, height, frameIndex, pixelFormat);
  bool ok = false;
  std::vector<uint8_t> out = RunCapture(cmd, &ok);
  if (!ok) out.clear();
  return out;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
  double sum = 0;
  for (size_t i = 0; i < bytes; ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(bytes) / sum);
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  return Psnr(a.data(), b.data(), a.size());
}

}  // namespace kofw_test
