#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "WavBytes.h"
#include "dvmeta/WavReader.h"

namespace {

using dvmeta::ParseWavHeader;
using dvmeta::WavError;
using kotest::Put16;
using kotest::WavHeader;
using kotest::WavHeaderBytes;

TEST(WavReader, HeadersDVCanTake) {
  struct Case {
    const char* name;
    WavHeader h;
    int rate, channels;
  };
  const Case cases[] = {
      {"48k stereo", {}, 48000, 2},
      {"44.1k mono", {1, 1, 44100}, 44100, 1},
      {"32k stereo extensible", {1, 2, 32000, 16, 0, true}, 32000, 2},
      {"after an odd-sized LIST chunk", {1, 2, 48000, 16, 0, false, 33}, 48000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WavHeader h = c.h;
    h.dataBytes = 400;
    auto bytes = WavHeaderBytes(h);
    const size_t header = bytes.size();
    bytes.resize(header + 400);
    const auto f = ParseWavHeader(bytes.data(), bytes.size(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(f.sampleRate, c.rate);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.dataOffset, header);
    EXPECT_EQ(f.dataBytes, 400u);
  }
}

TEST(WavReader, RefusesWhatDVCannotCarryAndDamagedHeaders) {
  struct Case {
    const char* name;
    WavHeader h;
    const char* says;
  };
  const Case cases[] = {
      {"22050 Hz", {1, 2, 22050}, "22050 Hz"},
      {"96 kHz", {1, 2, 96000}, "96000 Hz"},
      {"8-bit", {1, 2, 48000, 8}, "8-bit"},
      {"24-bit extensible", {1, 2, 48000, 24, 0, true}, "24-bit"},
      {"float", {3, 2, 48000, 32}, "not PCM"},
      {"six channels", {1, 6, 48000}, "6 channels"},
      {"data before fmt", {1, 2, 48000, 16, 0, false, 0, true}, "no format chunk"},
      {"a data size the file does not hold", {1, 2, 48000, 16, 0x7FFFFFF0}, "claims 2147483632 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = WavHeaderBytes(c.h);
    try {
      ParseWavHeader(bytes.data(), bytes.size(), static_cast<int64_t>(bytes.size()));
      ADD_FAILURE() << "accepted";
    } catch (const WavError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // Cut short and foreign files.
  auto good = WavHeaderBytes({});
  for (size_t n : {0, 4, 11, 12, 20, 35, 43}) {
    SCOPED_TRACE(n);
    EXPECT_THROW(ParseWavHeader(good.data(), n, static_cast<int64_t>(n)), WavError);
  }
  std::vector<uint8_t> riffAvi = good;
  std::copy_n("AVI ", 4, riffAvi.begin() + 8);
  EXPECT_THROW(ParseWavHeader(riffAvi.data(), riffAvi.size(), -1), WavError);
  // A chunk that claims more than the file holds, before the samples.
  auto list = WavHeaderBytes({});
  list.insert(list.begin() + 12, {'L', 'I', 'S', 'T', 0xF0, 0xFF, 0xFF, 0x7F});
  EXPECT_THROW(ParseWavHeader(list.data(), list.size(), static_cast<int64_t>(list.size())), WavError);
}

// RF64 (the form of WAVs past 4 GiB) takes the data size from its ds64 chunk.
TEST(WavReader, Rf64TakesTheDataSizeFromDs64) {
  struct Case {
    const char* name;
    uint64_t ds64Bytes;
    int64_t fileBytes;  // beyond the header; -1 a stream
    uint64_t dataBytes;
    bool toEnd;
  };
  const Case cases[] = {
      {"small", 400, 400, 400, false},
      {"past 4 GiB", 5000000000ull, 5000000000ll, 5000000000ull, false},
      {"a trailing chunk after the samples", 400, 500, 400, false},
      {"size left open", ~0ull, 1000, 1000, true},
      {"size left open, a stream", ~0ull, -1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WavHeader h;
    h.rf64 = true;
    h.ds64DataBytes = c.ds64Bytes;
    h.dataBytes = 0xFFFFFFFF;
    auto bytes = WavHeaderBytes(h);
    const int64_t size = c.fileBytes < 0 ? -1 : static_cast<int64_t>(bytes.size()) + c.fileBytes;
    const auto f = ParseWavHeader(bytes.data(), bytes.size(), size);
    EXPECT_EQ(f.dataOffset, bytes.size());
    EXPECT_EQ(f.dataBytes, c.dataBytes);
    EXPECT_EQ(f.dataToEnd, c.toEnd);
    EXPECT_EQ(f.sampleRate, 48000);
  }
  WavHeader lies;
  lies.rf64 = true;
  lies.ds64DataBytes = 5000000000ull;
  lies.dataBytes = 0xFFFFFFFF;
  auto bytes = WavHeaderBytes(lies);
  EXPECT_THROW(ParseWavHeader(bytes.data(), bytes.size(), static_cast<int64_t>(bytes.size()) + 4000), WavError);
  lies.noDs64 = true;
  bytes = WavHeaderBytes(lies);
  try {
    ParseWavHeader(bytes.data(), bytes.size(), static_cast<int64_t>(bytes.size()) + 4000);
    ADD_FAILURE() << "accepted";
  } catch (const WavError& e) {
    EXPECT_NE(std::string(e.what()).find("ds64"), std::string::npos) << e.what();
  }
}

std::string WriteWav(const kotest::TempDir& dir, const WavHeader& h, const std::vector<int16_t>& samples,
                     size_t extraBytes = 0) {
  auto bytes = WavHeaderBytes(h);
  bytes.reserve(bytes.size() + samples.size() * 2 + extraBytes);
  for (int16_t s : samples) Put16(bytes, static_cast<uint16_t>(s));
  bytes.resize(bytes.size() + extraBytes, 0x55);
  const std::string path = dir.file("in.wav");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

TEST(WavReader, ReadsSamplesInPiecesAndMonoIntoBothChannels) {
  kotest::TempDir dir;
  std::vector<int16_t> samples;
  for (int i = 0; i < 5000; ++i) samples.push_back(static_cast<int16_t>(i * 13 - 30000));

  WavHeader stereo;
  stereo.dataBytes = 5000 * 2;
  // One byte beyond the data chunk (a trailing chunk) must not be read as a sample.
  dvmeta::WavReader r(WriteWav(dir, stereo, samples, 3));
  std::vector<int16_t> got;
  while (r.Read(777, &got) > 0) {
  }
  EXPECT_EQ(got, samples);
  EXPECT_EQ(r.framesRead(), 2500u);
  EXPECT_TRUE(r.atEnd());

  WavHeader mono;
  mono.channels = 1;
  mono.dataBytes = 0xFFFFFFFF;  // left open: up to the end of the file
  dvmeta::WavReader m(WriteWav(dir, mono, samples));
  got.clear();
  EXPECT_EQ(m.Read(6000, &got), 5000u);
  ASSERT_EQ(got.size(), 10000u);
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(got[2 * i], samples[i]);
    ASSERT_EQ(got[2 * i + 1], samples[i]);
  }
}

// A 74-byte file whose header claims gigabytes is refused before any memory is sized by it;
// over a pipe (size unknown), reading stops at the end of what arrives.
TEST(WavReader, HugeClaimedSizesCostNoMemory) {
  kotest::TempDir dir;
  WavHeader h;
  h.dataBytes = 0xFFFFFFF0;
  EXPECT_THROW(dvmeta::WavReader(WriteWav(dir, h, std::vector<int16_t>(15, 1))), WavError);
  if (std::FILE* p = ::popen(("mkfifo " + dir.file("pipe")).c_str(), "r")) ::pclose(p);
  const std::string wav = WriteWav(dir, h, std::vector<int16_t>(16, 7));
  if (std::FILE* p = ::popen(("cat " + wav + " > " + dir.file("pipe") + " &").c_str(), "r")) ::pclose(p);
  dvmeta::WavReader stream(dir.file("pipe"));
  std::vector<int16_t> got;
  EXPECT_EQ(stream.Read(1u << 30, &got), 8u);
  EXPECT_EQ(got, std::vector<int16_t>(16, 7));
  EXPECT_LT(got.capacity(), 1024u);
}

TEST(WavReader, MissingFileSaysWhich) {
  try {
    dvmeta::WavReader r("/nonexistent/x.wav");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/x.wav"), std::string::npos);
  }
}

}  // namespace
