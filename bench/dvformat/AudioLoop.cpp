// The floor for reading a DV file's audio: read each frame, dv_parse_header,
// dv_decode_full_audio, write the interleaved samples. bench/compare.sh times the CLI's audio
// command against it.
//   dv_audio_loop IN.dv OUT.raw
#include <libdv/dv.h>

#include <cstdio>
#include <cstdint>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dv_audio_loop IN.dv OUT.raw\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) return 1;
  dv_decoder_t* dv = dv_decoder_new(0, 0, 0);
  std::vector<int16_t> channels(4 * DV_AUDIO_MAX_SAMPLES);
  int16_t* planes[4];
  for (int c = 0; c < 4; ++c) planes[c] = channels.data() + c * DV_AUDIO_MAX_SAMPLES;
  std::vector<int16_t> interleaved(4 * DV_AUDIO_MAX_SAMPLES);
  std::vector<uint8_t> frame(144000);
  for (;;) {
    // The first 80-byte block's DSF bit tells the frame size.
    if (std::fread(frame.data(), 1, 80, in) != 80) break;
    const size_t size = (frame[3] & 0x80) ? 144000 : 120000;
    if (std::fread(frame.data() + 80, 1, size - 80, in) != size - 80) break;
    if (dv_parse_header(dv, frame.data()) < 0) continue;
    if (!dv_decode_full_audio(dv, frame.data(), planes)) continue;
    const int n = dv->audio->samples_this_frame, ch = dv->audio->num_channels;
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < ch; ++c) interleaved[i * ch + c] = planes[c][i];
    if (std::fwrite(interleaved.data(), sizeof(int16_t), size_t(n) * ch, out) != size_t(n) * ch) return 1;
  }
  dv_decoder_free(dv);
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 1;
}
