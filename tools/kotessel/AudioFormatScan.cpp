#include "AudioFormatScan.h"

#include "ServerClient.h"
#include "dvmeta/FrameInfo.h"

namespace kotessel::cli {

AudioFormatScan::AudioFormatScan(std::string path, double frameRate, long long first, long long count)
    : path_(std::move(path)), frameRate_(frameRate), first_(first), count_(count), thread_([this] { scan(); }) {}

AudioFormatScan::~AudioFormatScan() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<dvmeta::AudioRun> AudioFormatScan::runs() {
  if (thread_.joinable()) thread_.join();
  return runs_;
}

void AudioFormatScan::scan() {
  dvmeta::AudioRunFinder finder;
  try {
    auto tessel = ServerClient::createTessel();
    ServerClient::check(tessel->OpenFile(kocom::BStr(ServerClient::fileNameToWide(path_)).get()), path_);
    ServerClient::check(tessel->put_CompressedVideo(VARIANT_TRUE), path_);
    if (first_ > 0) ServerClient::check(tessel->Seek(first_ * 1000.0 / frameRate_), path_);
    std::vector<uint8_t> bytes;
    for (long long n = 0; n < count_ && !stop_; ++n) {
      if (!ServerClient::readStored(tessel.get(), path_, bytes)) break;
      finder.Add(dvmeta::ParseFrame(bytes.data(), bytes.size()));
    }
  } catch (...) {
    return;
  }
  runs_ = finder.runs();
}

}  // namespace kotessel::cli
