// Writes seed inputs for the fuzz targets: single frames (both systems, every sample rate, no
// audio, 16:9) and pack-edit seeds for the decoder, and short clips for the demuxer and the file object.
#include <cstdio>
#include <string>

#include "dvsynth/DvSynth.h"

using namespace dvsynth;

static bool write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <frame-dir> <clip-dir>\n");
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
  return 0;
}
