// libpng and libdeflate, loaded on first use: only encode (reading PNGs) and frames (writing them)
// call them, and mapping the two with the zlib libpng brings cost every command's start some 30
// page faults. The calls the CLI makes are defined here under the libraries' own names and
// declarations, so the code calling them is as if linked to the libraries; each forwards to the
// library's own, looked up once. Hidden: a library resolving its own names finds its own.
// A call not listed here is an undefined reference when the CLI links: add it below.
#include <libdeflate.h>
#include <png.h>

#include "dvmeta/LoadedLibrary.h"

namespace kotessel::cli {

namespace {

// clang-format off
#define KOTESSEL_PNG_CALLS(X) \
  X(create_info_struct) \
  X(create_read_struct) \
  X(destroy_read_struct) \
  X(error) \
  X(get_error_ptr) \
  X(get_image_height) \
  X(get_image_width) \
  X(get_io_ptr) \
  X(get_rowbytes) \
  X(longjmp) \
  X(read_end) \
  X(read_image) \
  X(read_info) \
  X(read_update_info) \
  X(set_expand) \
  X(set_gray_to_rgb) \
  X(set_interlace_handling) \
  X(set_longjmp_fn) \
  X(set_read_fn) \
  X(set_sig_bytes) \
  X(set_strip_16) \
  X(set_strip_alpha) \
  X(sig_cmp)

#define KOTESSEL_DEFLATE_CALLS(X) \
  X(alloc_compressor) \
  X(zlib_compress) \
  X(zlib_compress_bound) \
  X(free_compressor) \
  X(alloc_decompressor) \
  X(zlib_decompress) \
  X(free_decompressor) \
  X(crc32)
// clang-format on

#define KOTESSEL_PNG_MEMBER(name) decltype(&::png_##name) name = nullptr;
#define KOTESSEL_DEFLATE_MEMBER(name) decltype(&::libdeflate_##name) name = nullptr;

struct Png {
  KOTESSEL_PNG_CALLS(KOTESSEL_PNG_MEMBER)
};

struct Deflate {
  KOTESSEL_DEFLATE_CALLS(KOTESSEL_DEFLATE_MEMBER)
};

// Never closed: compressors and PNG structures may outlive any one caller. Throws
// std::runtime_error naming the library when it cannot be loaded or lacks a call.
template <typename Calls, typename Resolve>
const Calls& loadedOnce(const char* soname, Resolve resolve) {
  static const Calls calls = [&] {
    const dvmeta::LoadedLibrary library(soname);
    Calls x;
    resolve(library, x);
    return x;
  }();
  return calls;
}

#define KOTESSEL_PNG_RESOLVE(name) library.resolve("png_" #name, x.name);
#define KOTESSEL_DEFLATE_RESOLVE(name) library.resolve("libdeflate_" #name, x.name);

const Png& png() {
  return loadedOnce<Png>(KOTESSEL_LIBPNG_SONAME,
                         [](const dvmeta::LoadedLibrary& library, Png& x) { KOTESSEL_PNG_CALLS(KOTESSEL_PNG_RESOLVE) });
}

const Deflate& deflate() {
  return loadedOnce<Deflate>(KOTESSEL_LIBDEFLATE_SONAME, [](const dvmeta::LoadedLibrary& library, Deflate& x) {
    KOTESSEL_DEFLATE_CALLS(KOTESSEL_DEFLATE_RESOLVE)
  });
}

}  // namespace

}  // namespace kotessel::cli

using kotessel::cli::deflate;
using kotessel::cli::png;

#pragma GCC visibility push(hidden)
extern "C" {

png_infop png_create_info_struct(png_const_structrp p) { return png().create_info_struct(p); }
png_structp png_create_read_struct(png_const_charp version, png_voidp errorPtr, png_error_ptr errorFn,
                                   png_error_ptr warnFn) {
  return png().create_read_struct(version, errorPtr, errorFn, warnFn);
}
void png_destroy_read_struct(png_structpp p, png_infopp info, png_infopp endInfo) {
  png().destroy_read_struct(p, info, endInfo);
}
void png_error(png_const_structrp p, png_const_charp message) {
  png().error(p, message);
  __builtin_unreachable();
}
png_voidp png_get_error_ptr(png_const_structrp p) { return png().get_error_ptr(p); }
png_uint_32 png_get_image_height(png_const_structrp p, png_const_inforp info) {
  return png().get_image_height(p, info);
}
png_uint_32 png_get_image_width(png_const_structrp p, png_const_inforp info) { return png().get_image_width(p, info); }
png_voidp png_get_io_ptr(png_const_structrp p) { return png().get_io_ptr(p); }
size_t png_get_rowbytes(png_const_structrp p, png_const_inforp info) { return png().get_rowbytes(p, info); }
void png_longjmp(png_const_structrp p, int value) {
  png().longjmp(p, value);
  __builtin_unreachable();
}
void png_read_end(png_structrp p, png_inforp info) { png().read_end(p, info); }
void png_read_image(png_structrp p, png_bytepp rows) { png().read_image(p, rows); }
void png_read_info(png_structrp p, png_inforp info) { png().read_info(p, info); }
void png_read_update_info(png_structrp p, png_inforp info) { png().read_update_info(p, info); }
void png_set_expand(png_structrp p) { png().set_expand(p); }
void png_set_gray_to_rgb(png_structrp p) { png().set_gray_to_rgb(p); }
int png_set_interlace_handling(png_structrp p) { return png().set_interlace_handling(p); }
jmp_buf* png_set_longjmp_fn(png_structrp p, png_longjmp_ptr jump, size_t size) {
  return png().set_longjmp_fn(p, jump, size);
}
void png_set_read_fn(png_structrp p, png_voidp io, png_rw_ptr read) { png().set_read_fn(p, io, read); }
void png_set_sig_bytes(png_structrp p, int bytes) { png().set_sig_bytes(p, bytes); }
void png_set_strip_16(png_structrp p) { png().set_strip_16(p); }
void png_set_strip_alpha(png_structrp p) { png().set_strip_alpha(p); }
int png_sig_cmp(png_const_bytep signature, size_t start, size_t count) {
  return png().sig_cmp(signature, start, count);
}

libdeflate_compressor* libdeflate_alloc_compressor(int level) { return deflate().alloc_compressor(level); }
size_t libdeflate_zlib_compress(libdeflate_compressor* c, const void* in, size_t size, void* out, size_t room) {
  return deflate().zlib_compress(c, in, size, out, room);
}
size_t libdeflate_zlib_compress_bound(libdeflate_compressor* c, size_t size) {
  return deflate().zlib_compress_bound(c, size);
}
// Freeing nothing needs no library.
void libdeflate_free_compressor(libdeflate_compressor* c) {
  if (c != nullptr) deflate().free_compressor(c);
}
libdeflate_decompressor* libdeflate_alloc_decompressor(void) { return deflate().alloc_decompressor(); }
libdeflate_result libdeflate_zlib_decompress(libdeflate_decompressor* d, const void* in, size_t size, void* out,
                                             size_t room, size_t* written) {
  return deflate().zlib_decompress(d, in, size, out, room, written);
}
void libdeflate_free_decompressor(libdeflate_decompressor* d) {
  if (d != nullptr) deflate().free_decompressor(d);
}
uint32_t libdeflate_crc32(uint32_t crc, const void* bytes, size_t size) { return deflate().crc32(crc, bytes, size); }

}  // extern "C"
#pragma GCC visibility pop
