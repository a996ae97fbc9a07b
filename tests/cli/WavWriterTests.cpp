// The CLI's WAV output in both of its layouts: RIFF, and RF64 for WAVs past 4 GiB (EBU Tech 3306),
// byte by byte, and as ffmpeg and the CLI's own WAV input read it.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "CliFixture.h"
#include "WavWriter.h"

namespace {

using kotessel::cli::WavWriter;
using namespace kotest::cli;

uint32_t U32(const std::vector<uint8_t>& h, size_t at) {
  return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
}
uint64_t U64(const std::vector<uint8_t>& h, size_t at) {
  return U32(h, at) | static_cast<uint64_t>(U32(h, at + 4)) << 32;
}
std::string Tag(const std::vector<uint8_t>& h, size_t at) { return std::string(h.begin() + at, h.begin() + at + 4); }

// The fmt chunk both layouts share, at `at`: 16-bit PCM, 48000 Hz stereo.
void ExpectFormat(const std::vector<uint8_t>& h, size_t at) {
  EXPECT_EQ(Tag(h, at), "fmt ");
  EXPECT_EQ(U32(h, at + 4), 16u);
  EXPECT_EQ(U32(h, at + 8), 1u | 2u << 16);  // PCM, two channels
  EXPECT_EQ(U32(h, at + 12), 48000u);
  EXPECT_EQ(U32(h, at + 16), 192000u);
  EXPECT_EQ(U32(h, at + 20), 4u | 16u << 16);  // block alignment, bits
}

TEST(WavWriter, RiffHeader) {
  for (uint32_t data : {0u, 7680u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(data);
    const auto h = WavWriter::header(48000, 2, data);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(Tag(h, 0), "RIFF");
    EXPECT_EQ(U32(h, 4), data == 0xFFFFFFFFu ? data : 36 + data);
    EXPECT_EQ(Tag(h, 8), "WAVE");
    ExpectFormat(h, 12);
    EXPECT_EQ(Tag(h, 36), "data");
    EXPECT_EQ(U32(h, 40), data);
  }
}

// RF64: both 32-bit sizes all ones, the 64-bit sizes in a ds64 chunk that comes first.
TEST(WavWriter, Rf64HeaderCarriesTheSizesInDs64) {
  const struct {
    uint64_t data, riff, samples;
  } cases[] = {
      {0, 72, 0},
      {7680, 72 + 7680, 1920},
      {5000000000ull, 72 + 5000000000ull, 1250000000ull},
      {~0ull, ~0ull, ~0ull},  // not known yet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto h = WavWriter::rf64Header(48000, 2, c.data);
    ASSERT_EQ(h.size(), 80u);
    EXPECT_EQ(Tag(h, 0), "RF64");
    EXPECT_EQ(U32(h, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Tag(h, 8), "WAVE");
    EXPECT_EQ(Tag(h, 12), "ds64");
    EXPECT_EQ(U32(h, 16), 28u);
    EXPECT_EQ(U64(h, 20), c.riff);  // the file's size less 8
    EXPECT_EQ(U64(h, 28), c.data);
    EXPECT_EQ(U64(h, 36), c.samples);
    EXPECT_EQ(U32(h, 44), 0u);  // no table of other chunks' sizes
    ExpectFormat(h, 48);
    EXPECT_EQ(Tag(h, 72), "data");
    EXPECT_EQ(U32(h, 76), 0xFFFFFFFFu);
  }
}

TEST(WavWriter, Rf64ExactlyWhenTheRiffSizesWouldNotHoldTheData) {
  EXPECT_EQ(WavWriter::layoutFor(0), WavWriter::Layout::Riff);
  EXPECT_EQ(WavWriter::layoutFor(0xFFFFFFFFull - 36), WavWriter::Layout::Riff);
  EXPECT_EQ(WavWriter::layoutFor(0xFFFFFFFFull - 35), WavWriter::Layout::Rf64);
  EXPECT_EQ(WavWriter::layoutFor(1000, 999), WavWriter::Layout::Rf64);
}

std::vector<int16_t> Pattern(size_t frames) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < frames; ++i) {
    v.push_back(static_cast<int16_t>((i * 37) % 60000 - 30000));
    v.push_back(static_cast<int16_t>(30000 - (i * 11) % 60000));
  }
  return v;
}

// Writes `pcm` through a WavWriter in pieces; the file's bytes.
std::string WriteWav(const std::string& path, bool stream, WavWriter::Layout layout, const std::vector<int16_t>& pcm) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  {
    WavWriter w(fd, stream, 48000, 2, layout);
    EXPECT_TRUE(w.open());
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    for (size_t at = 0; at < pcm.size() * 2; at += 7000)
      EXPECT_TRUE(w.write(bytes + at, std::min<size_t>(7000, pcm.size() * 2 - at)));
    EXPECT_TRUE(w.finish());
    EXPECT_EQ(w.layout(), layout);
  }
  ::close(fd);
  return readFile(path);
}

// A small RF64 (its layout forced) reads in ffmpeg sample for sample, as a file and as a stream
// sent to a file, and goes into DV through encode --audio.
class Rf64 : public Cli {};

TEST_F(Rf64, FfmpegAndEncodeReadAForcedRf64) {
  const int frames = 11;
  const std::vector<int16_t> pcm = Pattern(frames * 1920);
  const std::string raw(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream to a file" : "file");
    const std::string wav = WriteWav(dir.file("rf64.wav"), stream, WavWriter::Layout::Rf64, pcm);
    ASSERT_EQ(wav.size(), 80 + raw.size());
    EXPECT_EQ(wav.substr(0, 4), "RF64");
    EXPECT_TRUE(wav.substr(80) == raw);
    if (kotest::HaveProgram("ffmpeg")) {
      const auto ff = kotest::RunFfmpeg({"-i", dir.file("rf64.wav"), "-f", "s16le", "-acodec", "pcm_s16le", "-"});
      ASSERT_EQ(ff.exitCode, 0) << ff.err;
      EXPECT_TRUE(ff.out == raw) << "ffmpeg reads other samples";
    }
  }
  const std::string ppm = dir.file("p.ppm");
  writeFile(ppm, "P6\n720 576\n255\n" + std::string(720 * 576 * 3, '\x50'));
  std::vector<std::string> args = {"encode"};
  for (int i = 0; i < frames; ++i) args.push_back(ppm);
  args.insert(args.end(), {"-o", dir.file("out.dv"), "--audio", dir.file("rf64.wav")});
  EXPECT_EQ(ok(args).err, "");
  ok({"audio", dir.file("out.dv"), "-o", dir.file("back.wav")});
  EXPECT_TRUE(readFile(dir.file("back.wav")).substr(44) == raw);
}

// To a pipe, whose length is not known before and which cannot be patched, RF64 becomes RIFF with
// its sizes left open, as any WAV to a pipe.
TEST(WavWriter, Rf64ToAPipeIsRiffWithOpenSizes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    WavWriter w(fds[1], true, 48000, 2, WavWriter::Layout::Rf64);
    ASSERT_TRUE(w.open());
    EXPECT_EQ(w.layout(), WavWriter::Layout::Riff);
    const uint8_t four[4] = {1, 2, 3, 4};
    EXPECT_TRUE(w.write(four, 4));
    EXPECT_TRUE(w.finish());
  }
  ::close(fds[1]);
  std::vector<uint8_t> got(64);
  got.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(fds[0], got.data(), got.size()))));
  ::close(fds[0]);
  ASSERT_EQ(got.size(), 48u);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 44), WavWriter::header(48000, 2, 0xFFFFFFFFu));
}

}  // namespace
