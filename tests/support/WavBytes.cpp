#include "WavBytes.h"

namespace kotest {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
namespace {
void PutTag(std::vector<uint8_t>& v, const char* tag) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(tag[i]));
}
}  // namespace

std::vector<uint8_t> WavHeaderBytes(const WavHeader& h) {
  std::vector<uint8_t> v;
  v.reserve(128 + h.listBytes);
  PutTag(v, h.rf64 ? "RF64" : "RIFF");
  Put32(v, h.rf64 ? 0xFFFFFFFF : 0);
  PutTag(v, "WAVE");
  if (h.rf64 && !h.noDs64) {
    PutTag(v, "ds64");
    Put32(v, 28);
    const uint64_t sizes[] = {0, h.ds64DataBytes, h.ds64DataBytes / (h.channels * 2u)};
    for (uint64_t x : sizes) {
      Put32(v, static_cast<uint32_t>(x));
      Put32(v, static_cast<uint32_t>(x >> 32));
    }
    Put32(v, 0);
  }
  if (h.listBytes) {
    PutTag(v, "LIST");
    Put32(v, h.listBytes);
    v.resize(v.size() + h.listBytes + (h.listBytes & 1), 'x');
  }
  auto data = [&] {
    PutTag(v, "data");
    Put32(v, h.dataBytes);
  };
  if (h.dataFirst) data();
  PutTag(v, "fmt ");
  Put32(v, h.extensible ? 40 : 16);
  Put16(v, h.extensible ? 0xFFFE : h.format);
  Put16(v, h.channels);
  Put32(v, h.rate);
  Put32(v, h.rate * h.channels * h.bits / 8);
  Put16(v, h.channels * h.bits / 8);
  Put16(v, h.bits);
  if (h.extensible) {
    Put16(v, 22);
    Put16(v, h.bits);
    Put32(v, 3);
    Put16(v, h.format);
    v.insert(v.end(), 14, 0x10);  // rest of the sub-format GUID
  }
  if (!h.dataFirst) data();
  return v;
}

std::vector<uint8_t> WavFileBytes(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
  WavHeader h;
  h.rate = rate;
  h.channels = channels;
  h.dataBytes = static_cast<uint32_t>(samples.size() * 2);
  auto bytes = WavHeaderBytes(h);
  bytes.reserve(bytes.size() + samples.size() * 2);
  for (int16_t s : samples) Put16(bytes, static_cast<uint16_t>(s));
  return bytes;
}

}  // namespace kotest
