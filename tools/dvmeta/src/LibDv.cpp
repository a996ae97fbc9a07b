#include "dvmeta/LibDv.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace dvmeta {

namespace {

template <typename F>
void resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  if (out == nullptr) throw std::runtime_error(std::string(KOTESSEL_LIBDV_SONAME ": no ") + name);
}

LibDv load() {
  // Never closed: the server module may hold the same library, and its tables live to the end.
  void* library = ::dlopen(KOTESSEL_LIBDV_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(std::string("cannot load ") + ::dlerror());
  LibDv x;
  resolve(library, "dv_encoder_new", x.encoderNew);
  resolve(library, "dv_encoder_free", x.encoderFree);
  resolve(library, "dv_calculate_samples", x.calculateSamples);
  resolve(library, "dv_encode_full_frame", x.encodeFullFrame);
  resolve(library, "dv_encode_full_audio", x.encodeFullAudio);
  resolve(library, "dv_encode_metadata", x.encodeMetadata);
  return x;
}

}  // namespace

const LibDv& LibDv::get() {
  static const LibDv library = load();
  return library;
}

}  // namespace dvmeta
