#include "IsalDeflate.h"

#include <isa-l/igzip_lib.h>

#include <exception>
#include <memory>
#include <vector>

#include "dvmeta/LoadedLibrary.h"

namespace kotessel::cli {

namespace {

struct Isal {
  decltype(&::isal_deflate_stateless_init) init = nullptr;
  decltype(&::isal_deflate_stateless) deflate = nullptr;
};

// Null when the library is missing: libdeflate then does the work.
const Isal* isal() {
  static const std::unique_ptr<Isal> library = []() -> std::unique_ptr<Isal> {
    try {
      const dvmeta::LoadedLibrary so(KOTESSEL_LIBISAL_SONAME);
      auto x = std::make_unique<Isal>();
      so.resolve("isal_deflate_stateless_init", x->init);
      so.resolve("isal_deflate_stateless", x->deflate);
      return x;
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return library.get();
}

}  // namespace

size_t IsalZlibCompress(const uint8_t* in, size_t size, uint8_t* out, size_t room) {
  const Isal* x = isal();
  // The stream object holds the level's hash tables (some tens of KiB): one per thread, kept.
  thread_local std::unique_ptr<isal_zstream> stream;
  thread_local std::vector<uint8_t> levelBuffer;
  if (!x || size > UINT32_MAX || room > UINT32_MAX) return 0;
  if (!stream) stream = std::make_unique<isal_zstream>();
  levelBuffer.resize(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream& s = *stream;
  x->init(&s);
  s.level = 1;
  s.level_buf = levelBuffer.data();
  s.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
  s.gzip_flag = IGZIP_ZLIB;
  s.flush = NO_FLUSH;
  s.end_of_stream = 1;
  s.next_in = const_cast<uint8_t*>(in);
  s.avail_in = static_cast<uint32_t>(size);
  s.next_out = out;
  s.avail_out = static_cast<uint32_t>(room);
  if (x->deflate(&s) != COMP_OK || s.avail_in != 0) return 0;
  return s.total_out;
}

}  // namespace kotessel::cli
