// Natural test pictures from ffmpeg's testsrc2 pattern, and picture comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kofw_test {

// One testsrc2 frame as packed pixels ("rgb24" or "yuyv422"); empty when ffmpeg fails.
std::vector<uint8_t> TestSource(int width, int height, const char* pixelFormat, int frameIndex = 0);

// Peak signal-to-noise ratio over all bytes of two equally long pictures, in dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
double Psnr(const uint8_t* a, const uint8_t* b, size_t bytes);

// Runs a shell command and returns its standard output; sets *ok to whether it exited 0.
std::vector<uint8_t> RunCapture(const std::string& command, bool* ok);

}  // namespace kofw_test
