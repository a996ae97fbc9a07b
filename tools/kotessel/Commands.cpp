#include "Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "AudioFormatScan.h"
#include "EncodeWorkers.h"
#include "MetaReport.h"
#include "OutputFile.h"
#include "Picture.h"
#include "PictureWorkers.h"
#include "ProgressBar.h"
#include "ServerClient.h"
#include "TimeSyntax.h"
#include "WavWriter.h"
#include "dvmeta/AudioRuns.h"
#include "dvmeta/FrameDresser.h"
#include "dvmeta/FrameInfo.h"
#include "dvmeta/SceneFinder.h"
#include "dvsynth/DvSynth.h"
#include "kofw/KoFramework.h"

namespace kotessel::cli {

namespace {

using kocom::BStr;
using kocom::ComPtr;

constexpr LONG kMediaTypeDVFrame = 202;
constexpr LONG kMediaTypePicture = 201;
constexpr ULONG kFourCCRgb24 = 0x33424752;  // "RGB3"
constexpr int kAudioHeaderBytes = 18;

BStr wide(const std::string& s) { return BStr(ServerClient::toUtf16(s)); }
BStr fileName(const std::string& s) { return BStr(ServerClient::fileNameToWide(s)); }

struct OpenedFile {
  ComPtr<ITessel> tessel;
  ComPtr<IKoVideoFormat> video;
  ComPtr<IKoAudioFormat> audio;  // null when the file has no audio
  double frameRate = 0;
  long long frames = 0;
  int frameSize = 0;
  LONG width = 0, height = 0;
};

// The server says only "File access error" for an input it cannot open; the file system knows why.
std::string whyNotOpened(const std::string& path, HRESULT hr) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return ServerClient::describe(hr);
}

OpenedFile openForReading(const std::string& path) {
  OpenedFile f;
  f.tessel = ServerClient::createTessel();
  const HRESULT opened = f.tessel->OpenFile(fileName(path).get());
  if (FAILED(opened)) throw ServerError(path + ": " + whyNotOpened(path, opened));
  ComPtr<IUnknown> unk;
  ServerClient::check(f.tessel->get_videoFormat(unk.put()), path);
  f.video = unk.try_query<IKoVideoFormat>();
  if (!f.video) throw ServerError(path + ": the server gave no video format");
  f.video->GetFrameRate(&f.frameRate);
  f.video->GetWidth(&f.width);
  f.video->GetHeight(&f.height);
  LONG tracks = 0;
  f.tessel->get_audioTracksCount(&tracks);
  if (tracks > 0) {
    ServerClient::check(f.tessel->get_audioFormat(unk.put()), path);
    f.audio = unk.try_query<IKoAudioFormat>();
  }
  double durationMs = 0;
  f.tessel->get_videoDuration(&durationMs);
  f.frames = f.frameRate > 0 ? std::llround(durationMs * f.frameRate / 1000.0) : 0;
  f.frameSize = f.height == 576 ? 144000 : 120000;
  return f;
}

// Why a range of frames is empty, for the message of a command that would write nothing.
std::string rangeWhy(const std::optional<long long>& count, long long first, long long frames) {
  if (count && *count == 0) return "--count 0";
  return "--start at frame " + std::to_string(first) + " of " + std::to_string(frames);
}

void stampAsDV(IKoMediaSample* sample, const uint8_t* frame, LONG size) {
  sample->Allocate(size);
  BYTE* buf = nullptr;
  sample->GetBuffer(&buf);
  if (!buf) throw ServerError("KoFramework.KoMediaData: no sample buffer");
  std::memcpy(buf, frame, static_cast<size_t>(size));
  sample->SetSize(size);
  sample->SetMediaType(kMediaTypeDVFrame);
}

// What the packs of frame `index` say, nothing when the frame cannot be read (info still shows
// what the server knows); the file must be set to hand out frames as stored.
dvmeta::FrameInfo frameInfoAt(OpenedFile& f, const std::string& path, long long index) {
  std::vector<uint8_t> bytes;
  dvmeta::FrameInfo unread;
  unread.is625 = f.frameSize == 144000;
  try {
    ServerClient::check(f.tessel->Seek(index * 1000.0 / f.frameRate), path);
    if (!ServerClient::readStored(f.tessel.get(), path, bytes)) return unread;
  } catch (const ServerError&) {
    return unread;
  }
  return dvmeta::ParseFrame(bytes.data(), bytes.size());
}

// Every frame from the start, through the scene finder (and the audio formats' when asked).
std::vector<dvmeta::Scene> findScenes(OpenedFile& f, const std::string& path, bool quiet,
                                      dvmeta::AudioRunFinder* formats = nullptr) {
  ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), path);
  dvmeta::SceneFinder finder(f.frameSize == 144000);
  std::vector<uint8_t> bytes;
  ProgressBar progress("scenes", f.frames, quiet);
  long long n = 0;
  while (n < f.frames && ServerClient::readStored(f.tessel.get(), path, bytes)) {
    const dvmeta::FrameInfo info = dvmeta::ParseFrame(bytes.data(), bytes.size());
    finder.Add(info);
    if (formats) formats->Add(info);
    progress.update(++n);
  }
  progress.finish();
  return finder.scenes();
}

// A folder of outputs: each of `files` (inside `dir`) is checked as an output before the folder
// is created or anything written, so a refusal writes nothing.
void prepareFolder(const std::string& dir, const std::vector<std::string>& files, const std::string& input,
                   bool overwrite) {
  // "-" names standard output everywhere else; a folder cannot be streamed.
  if (dir == "-")
    throw std::runtime_error("-: these files need a folder, not standard output (./- names a folder called -)");
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) throw std::runtime_error(dir + ": is not a folder");
  for (const auto& name : files) OutputFile(name, {input}, overwrite, false);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir))
    throw std::runtime_error(dir + ": cannot create the folder" + (ec ? " (" + ec.message() + ")" : ""));
}

// The file name as a JSON string: UTF-8, a byte of the name that is not written as its lone
// surrogate, so the name survives the round trip.
std::string jsonFileName(const std::string& file) {
  std::string name = "\"";
  const std::u16string units = ServerClient::fileNameToWide(file);
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < units.size();
    if (c == u'"' || c == u'\\') name += '\\';
    if (c < 0x20 || (c >= 0xDC80 && c <= 0xDCFF)) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      name += esc;
      continue;
    }
    name += ServerClient::toUtf8(std::u16string_view(units).substr(i, pair ? 2 : 1));
    if (pair) ++i;
  }
  return name + '"';
}

// Prints `j`, whose first key is "file", with the name written by jsonFileName: the JSON library
// has no way to write a lone surrogate.
void printJson(Json j, const std::string& file) {
  constexpr const char* kMark = "\x01file";
  j["file"] = kMark;
  std::string text = j.dump(2);
  const std::string marked = Json(kMark).dump();
  text.replace(text.find(marked), marked.size(), jsonFileName(file));
  std::printf("%s\n", text.c_str());
}

}  // namespace

int Commands::registerAll(bool unregister, bool reset) {
  if (reset) {
    const std::string aside = ServerClient::moveDamagedStoreAside();
    if (!aside.empty()) std::fprintf(stderr, "kotessel: the damaged registry store is kept as %s\n", aside.c_str());
  }
  const std::vector<std::string> done = ServerClient::registerModules(unregister);
  if (quiet_) return 0;
  if (done.empty()) {
    std::printf("KoFramework.so and KoTessel.so were not registered; nothing to do\n");
    return 0;
  }
  std::string names;
  for (const auto& name : done) names += (names.empty() ? "" : " and ") + name;
  std::printf("%s %s\n", unregister ? "unregistered" : "registered", names.c_str());
  return 0;
}

int Commands::demo(const DemoOptions& o) {
  dvsynth::ClipOptions clip;
  clip.system = o.ntsc ? dvsynth::TvSystem::k525_60 : dvsynth::TvSystem::k625_50;
  clip.displaySelect = o.wide ? 2 : 0;
  clip.audio = dvsynth::AudioKind::Tone;
  clip.sampleRate = o.rate;
  clip.toneHz[0] = clip.toneHz[1] = 440.0;
  clip.picture = dvsynth::PictureKind::MovingPattern;
  const double rate = o.ntsc ? 30000.0 / 1001.0 : 25.0;
  const long long total = std::max(1LL, std::llround(o.seconds * rate));

  OutputFile file(o.output, {}, overwrite_);
  dvsynth::Synthesizer synth(clip);
  std::vector<uint8_t> frame(static_cast<size_t>(synth.frameSize()));
  file.reserve(static_cast<off_t>(total) * synth.frameSize());
  auto out = ServerClient::createTessel();
  ServerClient::check(out->CreateVideoFile(fileName(file.writerPath()).get()), o.output);
  ProgressBar progress("demo", total, quiet_);
  for (long long n = 0; n < total; ++n) {
    synth.Encode(frame.data());
    auto unk = ServerClient::createSample();
    auto sample = unk.query<IKoMediaSample>();
    stampAsDV(sample.get(), frame.data(), static_cast<LONG>(frame.size()));
    ServerClient::check(out->WriteVideo(sample.get()), o.output);
    file.relay();
    progress.update(n + 1);
  }
  ServerClient::check(out->CloseFile(), o.output);
  file.commit();
  progress.finish();
  if (!quiet_)
    std::fprintf(stderr, "%s: %lld frames of %s, %d Hz tone\n", o.output.c_str(), total, o.ntsc ? "525/60" : "625/50",
                 o.rate);
  return 0;
}

int Commands::probe(const std::vector<std::string>& files) {
  auto tessel = ServerClient::createTessel();
  int rc = 0;
  for (const auto& file : files) {
    VARIANT_BOOL isDV = VARIANT_FALSE;
    const HRESULT hr = tessel->ProbeFile(fileName(file).get(), &isDV);
    if (FAILED(hr)) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), whyNotOpened(file, hr).c_str());
      rc = 1;
      continue;
    }
    std::printf("%s: %s\n", file.c_str(), isDV ? "DV" : "not DV");
  }
  return rc;
}

namespace {

// What info reports about a file, gathered once for both printers.
struct ClipReport {
  double durationMs = 0;
  unsigned long long fileSize = 0;
  std::string fourcc;
  LONG bitRate = 0;
  std::string aspect;
  const char* system = "";
  LONG rate = 0, channels = 0, bits = 0;  // 0 without audio
  dvmeta::FrameInfo first, last;          // the packs of the first and the last frame
  dvmeta::FrameInfo clip;                 // the clip's audio and picture facts
};

ClipReport gatherReport(OpenedFile& f, const std::string& file) {
  ClipReport r;
  f.tessel->get_videoDuration(&r.durationMs);
  VARIANT size;
  VariantInit(&size);
  f.tessel->GetAddParam(wide("FileSize").get(), &size);
  r.fileSize = size.vt == VT_UI8 ? size.ullVal : 0;
  VariantClear(&size);
  ULONG fourcc = 0;
  LONG ax = 0, ay = 0;
  f.video->GetFourCC(&fourcc);
  f.video->GetBitRate(&r.bitRate);
  f.video->GetAspectX(&ax);
  f.video->GetAspectY(&ay);
  const char cc[5] = {char(fourcc), char(fourcc >> 8), char(fourcc >> 16), char(fourcc >> 24), 0};
  r.fourcc = cc;
  r.aspect = (ax == 16 && ay == 9) ? "16:9" : "4:3";
  r.system = f.height == 576 ? "625/50" : "525/60";
  if (f.audio) {
    f.audio->GetSampleRate(&r.rate);
    f.audio->GetChannels(&r.channels);
    f.audio->GetBitsPerSample(&r.bits);
  }
  // The packs of the first and the last frame, read as stored.
  ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), file);
  r.first = f.frames > 0 ? frameInfoAt(f, file, 0) : dvmeta::FrameInfo{};
  r.last = f.frames > 0 ? frameInfoAt(f, file, f.frames - 1) : dvmeta::FrameInfo{};
  // The clip's audio and picture facts from the first frame, or the last when the first lacks them.
  r.clip = r.first;
  if (!r.clip.audio) r.clip.audio = r.last.audio;
  if (!r.clip.displaySelect) r.clip.displaySelect = r.last.displaySelect;
  return r;
}

void printReportJson(const OpenedFile& f, const ClipReport& r, const std::string& file) {
  Json video{{"width", f.width},   {"height", f.height}, {"frame_rate", f.frameRate},
             {"aspect", r.aspect}, {"fourcc", r.fourcc}, {"bit_rate", r.bitRate}};
  video.update(videoSourceJson(r.clip));
  Json audio = nullptr;
  if (f.audio) {
    audio = Json{{"sample_rate", r.rate}, {"channels", r.channels}, {"bits", r.bits}};
    audio.update(audioSourceJson(r.clip));
  }
  printJson(Json{{"file", nullptr},
                 {"system", r.system},
                 {"frames", f.frames},
                 {"frame_size", f.frameSize},
                 {"duration_ms", std::round(r.durationMs * 1000.0) / 1000.0},
                 {"file_size", r.fileSize},
                 {"video", video},
                 {"audio", audio},
                 {"first_frame", frameJson(r.first)},
                 {"last_frame", frameJson(r.last)}},
            file);
}

void printReportText(const OpenedFile& f, const ClipReport& r, const std::string& file) {
  std::printf("%s\n", file.c_str());
  std::printf("  system      %s\n", r.system);
  std::printf("  frames      %lld\n", f.frames);
  std::printf("  frame size  %d bytes\n", f.frameSize);
  std::printf("  duration    %.3f ms\n", r.durationMs);
  std::printf("  file size   %llu bytes\n", r.fileSize);
  std::printf("  video       %dx%d, %.5g fps, %s, %s, %d bit/s\n", f.width, f.height, f.frameRate, r.aspect.c_str(),
              r.fourcc.c_str(), r.bitRate);
  const auto sar = r.clip.sampleAspect();
  std::printf("  picture     %s, sample aspect %s, interlaced, bottom field first\n", r.clip.sampling(),
              sar ? sar->c_str() : "unknown");
  if (f.audio)
    std::printf("  audio       %d Hz, %d channels, %d bits\n", r.rate, r.channels, r.bits);
  else
    std::printf("  audio       none\n");
  if (r.clip.audio)
    std::printf("  audio pack  %s, %s, %d channel pair%s\n", r.clip.audio->locked ? "locked" : "unlocked",
                r.clip.audio->bits ? (std::to_string(*r.clip.audio->bits) + " bits").c_str() : "unknown quantisation",
                r.clip.audio->channelPairs, r.clip.audio->channelPairs == 1 ? "" : "s");
  std::printf("  timecode    %s (first frame), %s (last frame)\n", timecodeText(r.first).c_str(),
              timecodeText(r.last).c_str());
  std::printf("  recorded    %s (first frame), %s (last frame)\n", recordedText(r.first.recorded).c_str(),
              recordedText(r.last.recorded).c_str());
}

}  // namespace

int Commands::info(const std::string& file, bool json) {
  OpenedFile f = openForReading(file);
  const ClipReport report = gatherReport(f, file);
  if (json)
    printReportJson(f, report, file);
  else
    printReportText(f, report, file);
  return 0;
}

int Commands::scenes(const std::string& file, bool json) {
  OpenedFile f = openForReading(file);
  const auto found = findScenes(f, file, quiet_);
  if (json) {
    Json list = Json::array();
    for (size_t i = 0; i < found.size(); ++i) list.push_back(sceneJson(found[i], static_cast<int>(i + 1), f.frameRate));
    printJson(Json{{"file", nullptr}, {"frames", f.frames}, {"scenes", list}}, file);
    return 0;
  }
  for (size_t i = 0; i < found.size(); ++i)
    std::printf("%s\n", sceneLine(found[i], static_cast<int>(i + 1), f.frameRate).c_str());
  return 0;
}

int Commands::split(const SplitOptions& o) {
  OpenedFile f = openForReading(o.input);
  dvmeta::AudioRunFinder formats;
  const auto found = findScenes(f, o.input, quiet_, &formats);
  if (found.empty()) throw std::runtime_error(o.input + ": no frames to split");

  // Named after the recording's first date and time, -2, -3... when two would clash; by index
  // without a date. Every name is checked before the first file is written.
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (size_t i = 0; i < found.size(); ++i) {
    char index[32];
    std::snprintf(index, sizeof index, "recording_%03zu", i + 1);
    const std::string stem = found[i].firstRecorded ? dvmeta::FormatFileStem(*found[i].firstRecorded) : index;
    std::string name = stem + ".dv";
    for (int n = 2; taken.count(name); ++n) name = stem + "-" + std::to_string(n) + ".dv";
    taken.insert(name);
    names.push_back(o.outputDir + "/" + name);
  }
  prepareFolder(o.outputDir, names, o.input, overwrite_);

  ProgressBar progress("split", f.frames, quiet_);
  long long done = 0;
  size_t written = 0;
  try {
    for (size_t i = 0; i < found.size(); ++i) {
      OutputFile file(names[i], {o.input}, overwrite_, false);
      auto out = ServerClient::createTessel();
      ServerClient::check(out->CreateVideoFile(fileName(file.writerPath()).get()), names[i]);
      ServerClient::check(f.tessel->Seek(found[i].firstFrame * 1000.0 / f.frameRate), o.input);
      for (long long n = 0; n < found[i].frames; ++n) {
        ComPtr<IUnknown> frame;
        ServerClient::check(f.tessel->ReadVideo(frame.put()), o.input);
        if (!frame)
          throw std::runtime_error(o.input + ": frame " + std::to_string(found[i].firstFrame + n) +
                                   " could not be read");
        ServerClient::check(out->WriteVideo(frame.get()), names[i]);
        progress.update(++done);
      }
      ServerClient::check(out->CloseFile(), names[i]);
      file.commit();
      ++written;
    }
  } catch (...) {
    if (written > 0)
      std::fprintf(stderr, "kotessel: %zu of %zu recordings were written to %s before the failure\n", written,
                   found.size(), o.outputDir.c_str());
    throw;
  }
  progress.finish();
  if (!quiet_) std::fprintf(stderr, "%zu recordings written to %s\n", written, o.outputDir.c_str());
  // What `audio` of the whole file converts to the stream's rate stays as recorded in the parts.
  LONG streamRate = 0;
  if (f.audio) f.audio->GetSampleRate(&streamRate);
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string rates = dvmeta::OtherRates(formats.runs(), found[i].firstFrame, found[i].frames, streamRate);
    if (!rates.empty())
      std::fprintf(stderr, "kotessel: %s keeps its own %s audio (the whole file's audio is %d Hz)\n", names[i].c_str(),
                   rates.c_str(), static_cast<int>(streamRate));
  }
  return 0;
}

int Commands::audio(const AudioOptions& o) {
  if (o.block <= 0) throw std::runtime_error("--block must be a positive number of samples");
  OutputFile file(o.output, {o.input}, overwrite_);
  OpenedFile f = openForReading(o.input);
  if (!f.audio) throw std::runtime_error(o.input + ": the file has no audio");
  LONG rate = 0, channels = 0;
  f.audio->GetSampleRate(&rate);
  f.audio->GetChannels(&channels);
  if (o.startMs) ServerClient::check(f.tessel->Seek(*o.startMs), o.input);
  double fileMs = 0, startMs = 0;
  f.tessel->get_audioDuration(&fileMs);
  f.tessel->get_audioCurrentTime(&startMs);
  const double spanMs = std::max(0.0, (o.durationMs ? std::min(*o.durationMs, fileMs - startMs) : fileMs - startMs));
  const long long wanted =
      o.durationMs ? static_cast<long long>(rate * *o.durationMs / 1000.0 + 1e-10) : -1;  // samples per channel

  if (o.startMs && *o.startMs >= fileMs)
    throw std::runtime_error(o.input + ": nothing to write (--start " + formatTime(*o.startMs) +
                             " is at or past the end of the audio, " + formatTime(fileMs) + ")");
  if (!(spanMs > 0) || wanted == 0)
    throw std::runtime_error(o.input + ": nothing to write (the range starting at " + formatTime(startMs) +
                             " holds no audio)");

  // The frames' own audio formats, read beside the audio: the server converts the sound of frames
  // of another rate to the stream's, and the user is told which.
  const long long firstFrame = static_cast<long long>(startMs * f.frameRate / 1000.0 + 1e-10);
  const long long endFrame = static_cast<long long>(std::ceil((startMs + spanMs) * f.frameRate / 1000.0 - 1e-9));
  AudioFormatScan formats(o.input, f.frameRate, firstFrame, std::min(endFrame, f.frames) - firstFrame);

  // RIFF sizes end at 4 GiB: a longer WAV is RF64 from its first byte. The length is known up to
  // the per-frame sample counts; a second's worth of room keeps a WAV near the limit on the safe side.
  const uint64_t align = static_cast<uint64_t>(channels) * 2;
  const uint64_t expected =
      (wanted >= 0 ? static_cast<uint64_t>(wanted) : static_cast<uint64_t>(std::ceil(spanMs * rate / 1000.0))) * align;
  WavWriter wav(file.open(), file.isStream(), static_cast<uint32_t>(rate), static_cast<uint16_t>(channels),
                WavWriter::layoutFor(expected + static_cast<uint64_t>(rate) * align));
  if (!wav.open()) throw std::runtime_error(o.output + ": " + std::strerror(errno));
  ProgressBar progress("audio", static_cast<int64_t>(spanMs), quiet_ || o.output == "-");
  const size_t frameBytes = static_cast<size_t>(channels) * 2;
  long long written = 0;
  while (wanted < 0 || written < wanted) {
    ComPtr<IUnknown> unk;
    ServerClient::check(f.tessel->ReadAudioSamples(o.block, unk.put()), o.input);
    auto block = unk.try_query<IKoMediaSample>();
    if (!block) break;
    BYTE* data = nullptr;
    LONG size = 0;
    block->GetBuffer(&data);
    block->GetSize(&size);
    if (!data || size <= kAudioHeaderBytes) break;
    size_t bytes = static_cast<size_t>(size - kAudioHeaderBytes);
    if (wanted >= 0) bytes = std::min<size_t>(bytes, static_cast<size_t>(wanted - written) * frameBytes);
    if (!wav.write(data + kAudioHeaderBytes, bytes)) throw std::runtime_error(o.output + ": " + std::strerror(errno));
    written += static_cast<long long>(bytes / frameBytes);
    progress.update(static_cast<int64_t>(written * 1000 / rate));
  }
  if (written == 0) throw std::runtime_error(o.input + ": nothing to write (no audio in the range)");
  if (!wav.finish()) throw std::runtime_error(o.output + ": " + std::strerror(errno));
  file.commit();
  progress.finish();
  for (const std::string& line : dvmeta::ConvertedRuns(formats.runs(), rate, firstFrame))
    std::fprintf(stderr, "kotessel: %s: %s\n", o.input.c_str(), line.c_str());
  return 0;
}

int Commands::frames(const FramesOptions& o) {
  if (o.format != "png" && o.format != "ppm") throw std::runtime_error("--format must be png or ppm");
  OpenedFile f = openForReading(o.input);
  // Frames are read as stored and decoded by one frame converter per worker thread.
  ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), o.input);
  if (o.startMs) ServerClient::check(f.tessel->Seek(*o.startMs), o.input);
  double nowMs = 0;
  f.tessel->get_videoCurrentTime(&nowMs);
  const long long first = static_cast<long long>(nowMs * f.frameRate / 1000.0 + 1e-10);
  const long long total = o.count ? std::min(*o.count, f.frames - first) : f.frames - first;
  if (total <= 0) throw std::runtime_error(o.input + ": nothing to write (" + rangeWhy(o.count, first, f.frames) + ")");

  auto pictureName = [&](long long index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.%s", index, o.format.c_str());
    return o.outputDir + "/" + name;
  };
  std::vector<std::string> pictures;
  for (long long n = 0; n < total; ++n) pictures.push_back(pictureName(first + n));
  prepareFolder(o.outputDir, pictures, o.input, overwrite_);

  ProgressBar progress("frames", total, quiet_);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  PictureWorkers workers({o.format, o.input, overwrite_, o.strict}, threads);
  try {
    for (long long n = 0; n < total; ++n) {
      const double startMs = nowMs;
      ComPtr<IUnknown> unk;
      ServerClient::check(f.tessel->ReadVideo(unk.put()), o.input);
      auto sample = unk.try_query<IKoMediaSample>();
      if (!sample) break;
      f.tessel->get_videoCurrentTime(&nowMs);
      const long long index = std::llround(nowMs * f.frameRate / 1000.0) - 1;
      workers.submit(std::move(sample), pictureName(index), index, startMs);
      progress.update(n + 1);
    }
    workers.finish();
  } catch (...) {
    // The pictures completed stay: each is whole, and none replaced a file without -y.
    try {
      workers.finish();
    } catch (...) {
    }
    if (workers.written() > 0)
      std::fprintf(stderr, "kotessel: %zu pictures were written to %s before the failure\n", workers.written(),
                   o.outputDir.c_str());
    throw;
  }
  progress.finish();
  const size_t written = workers.written(), skipped = workers.skipped();
  if (written == 0) throw std::runtime_error(o.input + ": no frame could be decoded; no picture written");
  if (!quiet_ || skipped > 0) {
    std::fprintf(stderr, "%zu pictures written to %s", written, o.outputDir.c_str());
    if (skipped > 0) std::fprintf(stderr, ", %zu frames skipped", skipped);
    std::fputc('\n', stderr);
  }
  return 0;
}

int Commands::copy(const CopyOptions& o) {
  OutputFile file(o.output, {o.input}, overwrite_);
  OpenedFile in = openForReading(o.input);
  ServerClient::check(in.tessel->put_CompressedVideo(VARIANT_TRUE), o.input);
  if (o.startMs) ServerClient::check(in.tessel->Seek(*o.startMs), o.input);
  double nowMs = 0;
  in.tessel->get_videoCurrentTime(&nowMs);
  const long long first = static_cast<long long>(nowMs * in.frameRate / 1000.0 + 1e-10);
  const long long total = o.count ? std::min(*o.count, in.frames - first) : in.frames - first;
  if (total <= 0) throw std::runtime_error(o.input + ": nothing to copy (" + rangeWhy(o.count, first, in.frames) + ")");

  file.reserve(static_cast<off_t>(total) * in.frameSize);
  auto out = ServerClient::createTessel();
  ServerClient::check(out->CreateVideoFile(fileName(file.writerPath()).get()), o.output);
  long long copied = 0;
  ProgressBar progress("copy", total, quiet_);
  for (long long n = 0; n < total; ++n) {
    ComPtr<IUnknown> frame;
    ServerClient::check(in.tessel->ReadVideo(frame.put()), o.input);
    if (!frame) break;
    ServerClient::check(out->WriteVideo(frame.get()), o.output);
    file.relay();
    progress.update(++copied);
  }
  ServerClient::check(out->CloseFile(), o.output);
  if (copied == 0) throw std::runtime_error(o.input + ": no frame could be read; nothing copied");
  file.commit();
  progress.finish();
  return 0;
}

namespace {

// The timecode of the first frame encode writes: --timecode, or 00:00:00:00.
dvmeta::Timecode startTimecode(const EncodeOptions& o, bool is625) {
  if (o.timecode.empty()) return {};
  const auto tc = dvmeta::ParseTimecode(o.timecode, is625);
  if (!tc)
    throw UsageError("--timecode " + o.timecode + ": not a timecode of " + (is625 ? "625/50" : "525/60") +
                     " (HH:MM:SS:FF, frames below " + (is625 ? "25" : "30") +
                     (is625 ? "" : "; HH:MM:SS;FF counts drop-frame") + ")");
  return *tc;
}

// The recording date and time encode writes: --date, or the local clock, as a camera records it.
dvmeta::RecordingTime recordingTime(const EncodeOptions& o) {
  if (!o.date.empty()) {
    const auto t = dvmeta::ParseRecordingTime(o.date);
    if (!t) throw UsageError("--date " + o.date + ": not a date and time (YYYY-MM-DD HH:MM:SS, 1970 to 2069)");
    return *t;
  }
  const time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace

int Commands::encode(const EncodeOptions& o) {
  if (o.inputs.empty()) throw std::runtime_error("encode needs at least one input picture");
  if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1)
    throw std::runtime_error("standard input (-) can be named only once");
  const LONG width = 720, height = o.ntsc ? 480 : 576;
  const bool is625 = !o.ntsc;
  std::vector<std::string> inputs = o.inputs;
  if (!o.audio.empty()) inputs.push_back(o.audio);
  OutputFile file(o.output, inputs, overwrite_);

  // Every frame gets a running timecode and a recording date and time, and the sound when asked.
  const dvmeta::Timecode start = startTimecode(o, is625);
  const dvmeta::RecordingTime recorded = recordingTime(o);
  std::unique_ptr<dvmeta::WavReader> sound;
  if (!o.audio.empty()) sound = std::make_unique<dvmeta::WavReader>(o.audio);
  dvmeta::FrameDresser dresser(is625, start, recorded, sound.get());

  // One frame converter of the framework per worker, set up for the system and shape asked for;
  // the server's writer then stamps and stores each DV frame they make, in input order.
  auto makeConverter = [&] {
    ComPtr<IKoFrameConverter> converter;
    ServerClient::check(CoCreateInstance(CLSID_KoFrameConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IKoFrameConverter,
                                         converter.put_void()),
                        "KoFramework.KoFrameConverter");
    ComPtr<IKoVideoFormat> format;
    ServerClient::check(
        CoCreateInstance(CLSID_KoVideoFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoVideoFormat, format.put_void()),
        "KoFramework.KoVideoFormat");
    format->SetWidth(width);
    format->SetHeight(height);
    format->SetFrameRate(o.ntsc ? 30000.0 / 1001.0 : 25.0);
    format->SetAspectX(o.wide ? 16 : 4);
    format->SetAspectY(o.wide ? 9 : 3);
    converter->SetVideoFormat(format.get());
    converter->SetWide(o.wide ? VARIANT_TRUE : VARIANT_FALSE);
    converter->StartWriting();
    return converter;
  };
  const LONG bytes = width * height * 3;
  // A picture sample with room for one RGB24 picture; the caller fills it.
  auto newPicture = [&](BYTE** buf) {
    auto sample = ServerClient::createSample().query<IKoMediaSample>();
    sample->Allocate(bytes);
    *buf = nullptr;
    sample->GetBuffer(buf);
    if (!*buf) throw ServerError("KoFramework.KoMediaData: no sample buffer");
    sample->SetSize(bytes);
    sample->SetMediaType(kMediaTypePicture);
    sample->SetFourCC(kFourCCRgb24);
    sample->SetPictureSize(width, height);
    return sample;
  };
  auto loadFile = [&](const std::string& input) {
    const Picture p = Picture::readFile(input, width, height);
    BYTE* buf = nullptr;
    auto sample = newPicture(&buf);
    std::memcpy(buf, p.rgb.data(), static_cast<size_t>(bytes));
    return sample;
  };

  auto out = ServerClient::createTessel();
  ServerClient::check(out->CreateVideoFile(fileName(file.writerPath()).get()), o.output);
  long long encoded = 0;
  ProgressBar progress("encode", static_cast<int64_t>(o.inputs.size()), quiet_);
  int64_t done = 0;
  auto write = [&](IUnknown* frame) {
    auto sample = ComPtr<IUnknown>(frame).try_query<IKoMediaSample>();
    BYTE* data = nullptr;
    LONG size = 0;
    if (sample) {
      sample->GetBuffer(&data);
      sample->GetSize(&size);
    }
    if (!data || size <= 0) throw std::runtime_error(o.output + ": the converter gave an empty DV frame");
    dresser.Dress(data, static_cast<size_t>(size));
    ServerClient::check(out->WriteVideo(frame), o.output);
    file.relay();
    ++encoded;
  };
  {
    EncodeWorkers workers(std::max(1u, std::thread::hardware_concurrency()), makeConverter);
    for (const auto& input : o.inputs) {
      if (input == "-") {
        for (;;) {
          BYTE* buf = nullptr;
          auto sample = newPicture(&buf);
          const size_t got = std::fread(buf, 1, static_cast<size_t>(bytes), stdin);
          if (got != static_cast<size_t>(bytes)) {
            if (got != 0) throw std::runtime_error("standard input: the last raw RGB24 frame is cut short");
            if (std::ferror(stdin)) throw std::runtime_error(std::string("standard input: ") + std::strerror(errno));
            break;
          }
          workers.submit(
              "standard input", [sample] { return sample; }, write);
        }
      } else {
        workers.submit(
            input, [&loadFile, input] { return loadFile(input); }, write);
      }
      progress.update(++done);
    }
    workers.finish(write);
  }
  ServerClient::check(out->CloseFile(), o.output);
  if (encoded == 0) throw std::runtime_error("standard input: no picture to encode");
  const uint64_t unused = dresser.UnusedSamples();
  file.commit();
  progress.finish();
  if (sound) {
    // The pictures set the length: a sound that ends early is padded, one that runs on is cut.
    const double rate = sound->format().sampleRate;
    if (dresser.paddedSamples() > 0)
      std::fprintf(stderr, "kotessel: %s: %.3f s shorter than the pictures, padded with silence\n", o.audio.c_str(),
                   dresser.paddedSamples() / rate);
    if (unused > 0)
      std::fprintf(stderr, "kotessel: %s: %.3f s longer than the pictures, the rest left out\n", o.audio.c_str(),
                   unused / rate);
  }
  return 0;
}

}  // namespace kotessel::cli
