#include "FuzzScratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kocom/kocom.h"

namespace kotessel::fuzz {

FuzzScratch& FuzzScratch::instance() {
  static FuzzScratch scratch;
  return scratch;
}

FuzzScratch::FuzzScratch() {
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kotessel-fuzz.XXXXXX" : "/tmp/kotessel-fuzz.XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  folder_ = tmpl;
}

std::string FuzzScratch::replace(const char* name, const uint8_t* data, size_t size) const {
  const std::string path = folder_ + "/" + name;
  const std::string fresh = path + ".new";
  FILE* f = std::fopen(fresh.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  if (std::rename(fresh.c_str(), path.c_str()) != 0) std::abort();
  return path;
}

std::u16string Widen(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const auto* text = reinterpret_cast<const char*>(data);
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0);
  std::u16string out(n > 0 ? n : 0, u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n);
  return out;
}

}  // namespace kotessel::fuzz
