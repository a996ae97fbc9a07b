// Writes seed inputs for the fuzz targets: single frames (both systems, every sample rate, no
// audio, 16:9) and pack-edit seeds for the decoder, short clips for the demuxer and the file
// object, and, given a third folder, frames damaged as a deck marks them for the damage analysis.
#include <cstdio>
#include <string>

#include "dvformat/DVFrame.h"
#include "dvmeta/FrameDamage.h"
#include "dvsynth/DvSynth.h"

using namespace dvsynth;

static bool write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Frames of both systems with STA values in some video blocks, error codes in some audio slots,
// one wholly concealed, and one without AAUX packs.
static bool writeDamaged(const std::string& dir) {
  using kotessel::dvformat::AudioBlockIndex, kotessel::dvformat::BlockOffset, kotessel::dvformat::kDifIdSize,
      kotessel::dvformat::kAudioBlocksPerSequence;
  int n = 0;
  for (TvSystem system : {TvSystem::k625_50, TvSystem::k525_60}) {
    ClipOptions options;
    options.system = system;
    options.picture = PictureKind::StillPattern;
    Clip clip = MakeClip(options, 4);
    const int sequences = kotessel::dvformat::SequencesForFrameSize(clip.frameSize);
    for (int s = 0; s < sequences; ++s)
      for (int v = 0; v < dvmeta::kVideoBlocksPerSequence; ++v) {
        uint8_t* marked = clip.frame(0) + BlockOffset(s, dvmeta::VideoBlockIndex(v)) + kDifIdSize;
        if (v % 17 == s) *marked = static_cast<uint8_t>((((s + v) % 16) << 4) | (*marked & 0x0F));
        uint8_t* concealed = clip.frame(2) + BlockOffset(s, dvmeta::VideoBlockIndex(v)) + kDifIdSize;
        *concealed = static_cast<uint8_t>(0xA0 | (*concealed & 0x0F));
      }
    for (int s = 0; s < sequences; ++s)
      for (int k = 0; k < kAudioBlocksPerSequence; ++k) {
        uint8_t* block = clip.frame(1) + BlockOffset(s, AudioBlockIndex(k));
        for (int slot = 0; slot < dvmeta::kAudio16SlotsPerBlock; slot += 1 + s) {
          block[dvmeta::kAudioSampleBytesAt + 2 * slot] = 0x80;
          block[dvmeta::kAudioSampleBytesAt + 2 * slot + 1] = 0x00;
        }
        uint8_t* whole = clip.frame(2) + BlockOffset(s, AudioBlockIndex(k)) + dvmeta::kAudioSampleBytesAt;
        for (int slot = 0; slot < dvmeta::kAudio16SlotsPerBlock; ++slot) {
          whole[2 * slot] = 0x80;
          whole[2 * slot + 1] = 0x00;
        }
        clip.frame(3)[BlockOffset(s, AudioBlockIndex(k)) + kDifIdSize] = kotessel::dvformat::kPackNone;
      }
    for (size_t i = 0; i < clip.frameCount(); ++i)
      if (!write(dir + "/damaged" + std::to_string(n++) + ".dv", clip.frame(i), clip.frameSize)) return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: fuzz_seeds <frame-dir> <clip-dir> [<damaged-frame-dir>]\n");
    return 2;
  }
  const std::string frames = argv[1], clips = argv[2];
  int n = 0;
  for (TvSystem system : {TvSystem::k625_50, TvSystem::k525_60}) {
    for (int rate : {48000, 44100, 32000, 0}) {
      ClipOptions options;
      options.system = system;
      options.picture = PictureKind::StillPattern;
      options.audio = rate ? AudioKind::Counter : AudioKind::None;
      options.sampleRate = rate ? rate : 48000;
      options.displaySelect = (n % 2) ? 2 : 0;
      const Clip clip = MakeClip(options, 3);
      const std::string tag = std::to_string(n++);
      if (!write(frames + "/frame" + tag + ".dv", clip.frame(0), clip.frameSize) ||
          !write(clips + "/clip" + tag + ".dv", clip.bytes.data(), clip.bytes.size())) {
        std::perror("fuzz_seeds");
        return 1;
      }
    }
  }
  // Short seeds for the decoder's pack-edit mode: each base frame untouched, whole and cut short.
  for (int base = 0; base < 6; ++base) {
    for (uint8_t mode : {0x00, 0x80, 0xC0}) {
      const uint8_t seed[4] = {static_cast<uint8_t>(base | mode), 0, 0, 0};
      if (!write(frames + "/edit" + std::to_string(base) + "-" + std::to_string(mode) + ".bin", seed, sizeof seed)) {
        std::perror("fuzz_seeds");
        return 1;
      }
    }
  }
  if (argc == 4 && !writeDamaged(argv[3])) {
    std::perror("fuzz_seeds");
    return 1;
  }
  return 0;
}
