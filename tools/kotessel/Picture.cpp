#include "Picture.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "PngRgb8.h"

namespace kotessel::cli {

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng's own handlers print to standard error; the CLI says one line of its own instead, so
// errors only keep libpng's reason and jump back, and warnings are dropped.
void pngError(png_structp png, png_const_charp message) {
  if (auto* why = static_cast<std::string*>(png_get_error_ptr(png))) *why = message ? message : "";
  png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

[[noreturn]] void fail(const std::string& path, const std::string& why) { throw std::runtime_error(path + ": " + why); }

void checkSize(const std::string& path, long long w, long long h, int width, int height) {
  if (w == width && h == height) return;
  std::string why = "picture is " + std::to_string(w) + "x" + std::to_string(h) + ", expected " +
                    std::to_string(width) + "x" + std::to_string(height);
  if (w == 720 && h == 480) why += " (use --ntsc for 720x480)";
  fail(path, why);
}

// The magic number ("P6", the PNG signature) has been read already: a pipe cannot be rewound.
void readPpm(FILE* f, const std::string& path, int width, int height, uint8_t* rgb) {
  auto token = [&]() {
    std::string t;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
      if (c == '#') {
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
        continue;
      }
      if (std::isspace(c)) {
        if (!t.empty()) break;
        continue;
      }
      t.push_back(static_cast<char>(c));
    }
    return t;
  };
  const int next = std::fgetc(f);
  if (next == EOF || !std::isspace(next)) fail(path, "not a binary PPM picture");
  long long w = 0, h = 0;
  int maxValue = 0;
  try {
    w = std::stoll(token());
    h = std::stoll(token());
    maxValue = std::stoi(token());
  } catch (const std::logic_error&) {
    fail(path, "damaged PPM header");
  }
  checkSize(path, w, h, width, height);
  if (maxValue != 255) fail(path, "only 8-bit PPM pictures are supported");
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  if (std::fread(rgb, 1, bytes, f) != bytes) fail(path, "PPM picture cut short");
}

// What libpng reads: the bytes already taken from the file first, then the rest of the file.
struct PngSource {
  FILE* file;
  const std::vector<uint8_t>& taken;
  size_t at = 0;
};

void readPngSource(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  const size_t fromTaken = std::min(length, source->taken.size() - source->at);
  std::memcpy(out, source->taken.data() + source->at, fromTaken);
  source->at += fromTaken;
  if (fromTaken < length && std::fread(out + fromTaken, 1, length - fromTaken, source->file) != length - fromTaken)
    png_error(png, "file cut short");
}

// The rest of the file appended to `bytes`.
void readRest(FILE* f, std::vector<uint8_t>& bytes) {
  constexpr size_t kPiece = 1 << 16;
  for (;;) {
    const size_t at = bytes.size();
    bytes.resize(at + kPiece);
    const size_t n = std::fread(bytes.data() + at, 1, kPiece, f);
    bytes.resize(at + n);
    if (n < kPiece) return;
  }
}

void readPng(FILE* f, const std::string& path, int width, int height, uint8_t* rgb) {
  // The CLI's own kind of PNG goes through libdeflate once its header says so; the rest of the
  // file is read only then, so a picture of another size is still refused from its header.
  std::vector<uint8_t> taken(25);  // the IHDR chunk
  taken.resize(std::fread(taken.data(), 1, taken.size(), f));
  if (IsPlainRgb8Png(taken.data(), taken.size(), width, height)) {
    readRest(f, taken);
    if (DecodePlainRgb8Png(taken.data(), taken.size(), width, height, rgb)) return;
  }
  PngSource source{f, taken};
  std::string pngWhy;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngWhy, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    fail(path, "out of memory");
  }
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fail(path, pngWhy.empty() ? "damaged PNG picture" : "damaged PNG picture (" + pngWhy + ")");
  }
  png_set_read_fn(png, &source, readPngSource);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const long long w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w != width || h != height) {
    png_destroy_read_struct(&png, &info, nullptr);
    checkSize(path, w, h, width, height);
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_image_width(png, info) != static_cast<png_uint_32>(width) ||
      png_get_image_height(png, info) != static_cast<png_uint_32>(height) ||
      png_get_rowbytes(png, info) != static_cast<size_t>(width) * 3) {
    png_destroy_read_struct(&png, &info, nullptr);
    fail(path, "unsupported PNG layout");
  }
  rows.resize(height);
  for (int y = 0; y < height; ++y) rows[y] = rgb + static_cast<size_t>(y) * width * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace

Picture Picture::readFile(const std::string& path, int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(readRoom(width, height));
  readFileInto(path, width, height, p.rgb.data());
  p.rgb.resize(static_cast<size_t>(width) * height * 3);
  return p;
}

size_t Picture::readRoom(int width, int height) { return PlainRgb8PngRoom(width, height); }

void Picture::readFileInto(const std::string& path, int width, int height, uint8_t* rgb) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) fail(path, std::strerror(errno));
  // Read forward only, so a picture can come through a pipe (`<(...)`, a FIFO).
  unsigned char sig[8] = {};
  size_t n = std::fread(sig, 1, 2, f.get());
  if (n == 2 && sig[0] == 'P' && sig[1] == '6') return readPpm(f.get(), path, width, height, rgb);
  if (n == 2) n += std::fread(sig + 2, 1, sizeof sig - 2, f.get());
  if (n == 8 && png_sig_cmp(sig, 0, 8) == 0) return readPng(f.get(), path, width, height, rgb);
  fail(path, "not a PNG or binary PPM picture");
}

bool Picture::writePng(FILE* f, int width, int height, const uint8_t* rgb) {
  // Chosen by measurement on decoded DV pictures: the "up" filter alone writes smaller files than
  // adaptive filtering in about half the time; libdeflate's level 1 takes 38% less time than
  // zlib's run-length deflate at level 1 on camera-like pictures, for files 5% larger, and ISA-L's
  // level 1 (what level 1 now uses) a further 57 to 75% less, for files 4 to 7% larger.
  thread_local std::vector<uint8_t> bytes;
  bytes.clear();
  return EncodePlainRgb8Png(width, height, rgb, 1, bytes) &&
         std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

std::string Picture::pngBytes() const {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = ::open_memstream(&buffer, &size);
  const bool ok = f && writePng(f, width, height, rgb.data());
  const bool closed = f && std::fclose(f) == 0;
  std::string bytes = ok && closed && buffer ? std::string(buffer, size) : std::string();
  std::free(buffer);
  if (bytes.empty()) throw std::runtime_error("cannot encode a PNG picture");
  return bytes;
}

bool Picture::writePpm(FILE* f, int width, int height, const uint8_t* rgb) {
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  return std::fprintf(f, "P6\n%d %d\n255\n", width, height) > 0 && std::fwrite(rgb, 1, bytes, f) == bytes;
}

}  // namespace kotessel::cli
