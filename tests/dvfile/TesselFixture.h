// What the DV file object's tests share: the modules registered into a registry of this test
// process, the object made by ProgID as a host makes it, clips from the synthesiser, and small
// accessors for media samples and formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <dvsynth/DvSynth.h>
#include <kofw/KoFramework.h>
#include <kotessel/KoTessel.h>

#include "ServerErrors.h"
#include "TempDir.h"
#include "kocom/atl/BStr.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/kocom.h"

namespace tesseltest {

using kocom::BStr;
using kocom::ComPtr;

using namespace kotest::server_errors;
constexpr double kNtscRate = 29.97002997002997;

// A temporary registry for this process with both modules registered, and COM initialised.
class TesselTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  ComPtr<ITessel> NewTessel() const;
  std::string File(const std::string& name) const { return dir_.file(name); }
  // Writes the clip to a file in the test's folder and returns its path.
  std::string Save(const dvsynth::Clip& clip, const std::string& name) const;
  static BStr Name(const std::string& path) { return BStr(std::u16string(path.begin(), path.end())); }

  // What a host gets from a file through the object: all audio PCM (after the block headers)
  // read in blocks of `block` samples, and every picture through the frame converter.
  std::vector<uint8_t> ServerAudio(const std::string& path, LONG block = 1234) const;
  std::vector<uint8_t> ServerPictures(const std::string& path) const;
  // Copies every stored frame of `from` into a new file `to` through two objects.
  void CopyThroughServer(const std::string& from, const std::string& to) const;

  kotest::TempDir dir_;
};

dvsynth::ClipOptions Options(dvsynth::TvSystem system, int sampleRate = 48000,
                             dvsynth::AudioKind audio = dvsynth::AudioKind::Counter);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const uint8_t* data, size_t size);

struct Block {
  bool present = false;
  LONG mediaType = 0;
  std::vector<uint8_t> bytes;
  double time = 0, duration = 0;
  SHORT discontinuity = 0;
};
// Everything a host reads from a block handed out by the object (null gives present = false).
Block Inspect(IUnknown* sample);

// A media data object holding `size` bytes of `data`, with the given media type.
ComPtr<IKoMediaData> NewFrameObject(const uint8_t* data, size_t size, LONG mediaType = 202);

struct VideoInfo {
  ULONG fourCC = 0;
  LONG width = 0, height = 0;
  double frameRate = 0;
};
VideoInfo VideoOf(IUnknown* format);

struct AudioInfo {
  LONG sampleRate = 0, channels = 0, blockAlign = 0, bits = 0;
};
AudioInfo AudioOf(IUnknown* format);

// ffmpeg's own decode of a DV file: all audio as 16-bit stereo, and one MD5 line per picture.
std::string FfmpegAudio(const std::string& path);
std::string FfmpegPictureSums(const std::string& path);

// ProbeFile through slot 68 of the object's table, as a host reaches it.
HRESULT ProbeBySlot(ITessel* tessel, BSTR name, VARIANT_BOOL* result);

// PCM payload (after the 18-byte header) of an audio block as interleaved samples.
std::vector<int16_t> PcmOf(const Block& block);

}  // namespace tesseltest
