#include <gtest/gtest.h>

#include "WaveHeader.h"

using namespace kofw;

TEST(WaveHeader, BytesOfDvStereoAreLittleEndian) {
  uint8_t h[kWaveHeaderSize];
  WriteWaveHeader(Pcm16Format(2, 48000), h);
  const uint8_t want[] = {0x01, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00,
                          0xEE, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, memcmp(h, want, sizeof want));
}

TEST(WaveHeader, ReadsBackEveryRateAndChannelCount) {
  for (uint32_t rate : {48000u, 44100u, 32000u})
    for (uint16_t ch : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << ch << " ch");
      WaveFormat f = Pcm16Format(ch, rate);
      EXPECT_EQ(f.blockAlign, ch * 2);
      EXPECT_EQ(f.avgBytesPerSec, rate * ch * 2);
      uint8_t h[kWaveHeaderSize];
      WriteWaveHeader(f, h);
      EXPECT_EQ(ReadWaveHeader(h), f);
      EXPECT_TRUE(IsCuttablePcm(f));
    }
}

TEST(WaveHeader, OnlyWhole16BitIntegerPcmIsCuttable) {
  struct Case {
    const char* what;
    void (*edit)(WaveFormat&);
  } cases[] = {
      {"float tag", [](WaveFormat& f) { f.formatTag = 3; }},
      {"8-bit", [](WaveFormat& f) { f.bitsPerSample = 8; }},
      {"alignment not channels x 2", [](WaveFormat& f) { f.blockAlign = 6; }},
      {"no channels",
       [](WaveFormat& f) {
         f.channels = 0;
         f.blockAlign = 0;
       }},
      {"rate 0", [](WaveFormat& f) { f.sampleRate = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaveFormat f = Pcm16Format(2, 48000);
    c.edit(f);
    EXPECT_FALSE(IsCuttablePcm(f));
  }
}
