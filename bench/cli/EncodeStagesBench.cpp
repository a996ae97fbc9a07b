// The stages of `encode` and of `frames --format png` one at a time, on one thread: reading the
// CLI's own PNGs, converting RGB24 to the DV system's YUV (swscale), DV encoding, writing DV
// frames, and writing PNGs beside the writer used before (libpng with zlib's run-length level 1).
//
//   encode_stages_bench [frames] [lavfi source]     (default 250 frames of testsrc2, 625/50)
//
// The pictures are ffmpeg's DV encoding of the source decoded again, as frames writes them. One
// row a stage: milliseconds a picture, and for PNG writing the bytes a picture.
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DvEncoder.h"
#include "Picture.h"
#include "PngRgb8.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 720, kH = 576;
constexpr size_t kRgbBytes = size_t(kW) * kH * 3;

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// The previous writer, the anchor of the PNG row.
size_t LibpngBytes(const uint8_t* rgb) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, f);
  png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_strategy(png, Z_RLE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < kH; ++y) png_write_row(png, rgb + size_t(y) * kW * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  std::free(buffer);
  return size;
}

void Row(const char* stage, double seconds, size_t pictures, size_t bytes = 0) {
  std::printf("%-46s %8.3f ms/picture", stage, seconds * 1000 / pictures);
  if (bytes) std::printf(" %9zu bytes/picture", bytes / pictures);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 250;
  const std::string source = argc > 2 ? argv[2] : "testsrc2";
  char dirTemplate[] = "/tmp/encode-stages.XXXXXX";
  const char* made = mkdtemp(dirTemplate);
  if (!made) return 1;
  const std::string dir = made;
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i '" + source + "=size=720x576:rate=25' -frames:v " +
                          std::to_string(frames) + " -target pal-dv -an -f dv - | ffmpeg -v error -f dv -i - " +
                          "-f rawvideo -pix_fmt rgb24 " + dir + "/pictures.rgb";
  if (std::system(cmd.c_str()) != 0) return 1;
  std::vector<std::vector<uint8_t>> pictures;
  if (FILE* f = std::fopen((dir + "/pictures.rgb").c_str(), "rb")) {
    std::vector<uint8_t> p(kRgbBytes);
    while (std::fread(p.data(), 1, p.size(), f) == p.size()) pictures.push_back(p);
    std::fclose(f);
  }
  if (pictures.empty()) return 1;
  const size_t n = pictures.size();
  std::printf("%zu pictures of %s, 720x576\n", n, source.c_str());

  auto t = Clock::now();
  size_t bytes = 0;
  for (const auto& p : pictures) bytes += LibpngBytes(p.data());
  Row("write PNG, libpng zlib run-length 1 (before)", Seconds(t), n, bytes);

  std::vector<uint8_t> file;
  std::vector<std::string> names;
  t = Clock::now();
  bytes = 0;
  for (size_t i = 0; i < n; ++i) {
    file.clear();
    if (!kotessel::cli::EncodePlainRgb8Png(kW, kH, pictures[i].data(), 1, file)) return 1;
    bytes += file.size();
    names.push_back(dir + "/" + std::to_string(i) + ".png");
    FILE* f = std::fopen(names.back().c_str(), "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) return 1;
  }
  Row("write PNG, libdeflate 1 (with the file's write)", Seconds(t), n, bytes);

  t = Clock::now();
  for (const auto& name : names) kotessel::cli::Picture::readFile(name, kW, kH);
  Row("read PNG (Picture::readFile)", Seconds(t), n);

  kofw::DvEncoder encoder;
  t = Clock::now();
  for (const auto& p : pictures)
    if (!encoder.Convert(p.data(), kW, kH, size_t(kW) * 3, kofw::PictureLayout::Rgb24, kofw::DvSystem::System625_50,
                         false))
      return 1;
  Row("convert RGB24 to YUV 4:2:0 (swscale)", Seconds(t), n);

  std::vector<uint8_t> frame(144000);
  t = Clock::now();
  for (size_t i = 0; i < n; ++i)
    if (!encoder.Compress(kofw::DvSystem::System625_50, frame.data())) return 1;
  Row("DV encode (libavcodec)", Seconds(t), n);

  const std::string dv = dir + "/out.dv";
  t = Clock::now();
  FILE* f = std::fopen(dv.c_str(), "wb");
  for (size_t i = 0; f && i < n; ++i) std::fwrite(frame.data(), 1, frame.size(), f);
  if (!f || std::fclose(f) != 0) return 1;
  Row("write DV frames (the file's writes alone)", Seconds(t), n);

  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
