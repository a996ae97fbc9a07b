// Writing raw DV files from DV frames and from pictures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "FfmpegClips.h"
#include "Process.h"
#include "TesselFixture.h"

namespace tesseltest {
namespace {

using dvsynth::TvSystem;

const uint8_t kPalStamp[8] = {0x1F, 0x07, 0x00, 0xBF, 0x68, 0x78, 0x78, 0x78};
const uint8_t kNtscStamp[8] = {0x1F, 0x07, 0x00, 0x3F, 0x78, 0x78, 0x78, 0x78};

class Write : public TesselTest {
 protected:
  static HRESULT WriteFrame(ITessel* t, const uint8_t* frame, size_t size) {
    ComPtr<IKoMediaData> f = NewFrameObject(frame, size);
    EXPECT_TRUE(f);
    return t->WriteVideo(f.get());
  }
  static double Now(ITessel* t) {
    double now = -1;
    t->get_videoCurrentTime(&now);
    return now;
  }
  // Every frame of `out` equals the same frame of `in` but for the stamp in its first eight bytes.
  static void ExpectStampedCopy(const std::vector<uint8_t>& out, const std::vector<uint8_t>& in, size_t frameSize,
                                const uint8_t* stamp) {
    ASSERT_EQ(out.size(), in.size());
    for (size_t f = 0; f * frameSize < out.size(); ++f) {
      SCOPED_TRACE(f);
      const uint8_t* o = out.data() + f * frameSize;
      const uint8_t* i = in.data() + f * frameSize;
      EXPECT_EQ(std::memcmp(o, stamp, 8), 0);
      EXPECT_EQ(std::memcmp(o + 8, i + 8, frameSize - 8), 0);
    }
  }
};

TEST_F(Write, HostFramesGetTheHeaderStamp) {
  struct Case {
    TvSystem system;
    int frames;
    const uint8_t* stamp;
    double endTime;
  } cases[] = {{TvSystem::k625_50, 3, kPalStamp, 120.0}, {TvSystem::k525_60, 2, kNtscStamp, 66.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    dvsynth::Clip clip = dvsynth::MakeClip(Options(c.system), c.frames);
    // Application IDs of the host's frame (APT 5, AP1 1, AP2 2, AP3 3) stay; the rest is stamped.
    const uint8_t ids[4] = {0xFD, 0xF9, 0x02, 0x7B};
    std::memcpy(clip.frame(0) + 4, ids, 4);
    uint8_t firstStamp[8];
    std::memcpy(firstStamp, c.stamp, 8);
    for (int i = 0; i < 4; ++i) firstStamp[4 + i] = static_cast<uint8_t>((c.stamp[4 + i] & 0xF8) | (ids[i] & 0x07));
    const std::vector<uint8_t> input = clip.bytes;
    const std::string path = File("w.dv");
    ComPtr<ITessel> t = NewTessel();
    ASSERT_EQ(t->CreateVideoFile(Name(path).get()), S_OK);
    LONG status = 0;
    t->get_Status(&status);
    EXPECT_EQ(status, 2);
    ComPtr<IKoMediaData> keep;
    for (int i = 0; i < c.frames; ++i) {
      ComPtr<IKoMediaData> f = NewFrameObject(clip.frame(i), clip.frameSize);
      ASSERT_EQ(t->WriteVideo(f.get()), S_OK);
      if (i == 0) {
        keep = f;
        // The format is still empty when the first frame arrives: its own system gives the rate.
        EXPECT_EQ(Now(t.get()), c.system == TvSystem::k625_50 ? 40.0 : 33.0);
      }
    }
    EXPECT_EQ(Now(t.get()), c.endTime);
    double duration = 0;
    t->get_videoDuration(&duration);
    EXPECT_DOUBLE_EQ(duration, c.frames * 1000.0 / (c.system == TvSystem::k625_50 ? 25.0 : kNtscRate));
    BYTE* hostBytes = nullptr;
    keep->GetBuffer(&hostBytes);
    EXPECT_EQ(std::memcmp(hostBytes, firstStamp, 8), 0);  // stamped in place
    ASSERT_EQ(t->CloseFile(), S_OK);
    t->get_Status(&status);
    EXPECT_EQ(status, 0);
    const std::vector<uint8_t> out = ReadBytes(path);
    ASSERT_EQ(out.size(), input.size());
    EXPECT_EQ(std::memcmp(out.data(), firstStamp, 8), 0);
    ExpectStampedCopy(std::vector<uint8_t>(out.begin() + clip.frameSize, out.end()),
                      std::vector<uint8_t>(input.begin() + clip.frameSize, input.end()), clip.frameSize, c.stamp);
  }
}

TEST_F(Write, WrongModesAndObjectsChangeNothing) {
  const dvsynth::Clip clip = dvsynth::MakeClip(Options(TvSystem::k625_50), 2);
  const std::string source = Save(clip, "src.dv");
  ComPtr<ITessel> t = NewTessel();
  ComPtr<IKoMediaData> frame = NewFrameObject(clip.frame(0), clip.frameSize);
  EXPECT_EQ(t->WriteVideo(frame.get()), kInvalidOperation);
  EXPECT_EQ(t->WriteAudio(nullptr), kInvalidOperation);
  EXPECT_EQ(t->WriteData(nullptr), S_OK);
  ASSERT_EQ(t->OpenFile(Name(source).get()), S_OK);
  EXPECT_EQ(t->WriteVideo(frame.get()), kInvalidOperation);
  EXPECT_EQ(t->WriteAudio(nullptr), S_OK);
  EXPECT_EQ(t->WriteData(nullptr), S_OK);
  EXPECT_EQ(ReadBytes(source), clip.bytes);

  const std::string path = File("w.dv");
  ASSERT_EQ(t->CreateVideoFile(Name(path).get()), S_OK);
  EXPECT_EQ(t->WriteAudio(frame.get()), S_OK);
  EXPECT_EQ(t->WriteData(frame.get()), S_OK);
  EXPECT_EQ(t->WriteVideo(nullptr), S_OK);
  // Frame objects that cannot hold the frame their header announces are refused.
  EXPECT_EQ(WriteFrame(t.get(), clip.frame(0), 1000), kInvalidArgument);
  EXPECT_EQ(WriteFrame(t.get(), clip.frame(0), 143999), kInvalidArgument);
  EXPECT_EQ(WriteFrame(t.get(), clip.frame(0), 0), kInvalidArgument);
  ComPtr<IKoMediaData> empty;
  CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, uuidof<IKoMediaData>(), empty.put_void());
  empty->SetMediaType(202);
  EXPECT_EQ(t->WriteVideo(empty.get()), kInvalidArgument);
  ComPtr<IUnknown> notASample;
  CoCreateInstance(CLSID_KoAudioFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, notASample.put_void());
  EXPECT_EQ(t->WriteVideo(notASample.get()), kMemoryError);
  const uint8_t tooSmall[10] = {};
  ComPtr<IKoMediaData> badPicture = NewFrameObject(tooSmall, sizeof tooSmall, 201);
  EXPECT_EQ(t->WriteVideo(badPicture.get()), S_OK);  // the converter makes no frame of it
  EXPECT_TRUE(ReadBytes(path).empty());
  // Audio is not read back from the file being written, nor moved by the skips.
  ComPtr<IUnknown> block;
  EXPECT_EQ(t->ReadAudioSamples(100, block.put()), S_OK);
  EXPECT_FALSE(block);
  EXPECT_EQ(t->SkipVideo(1000.0), S_OK);
  EXPECT_EQ(t->SkipAudio(-1.0), S_OK);
  EXPECT_EQ(Now(t.get()), 0.0);
  ASSERT_EQ(WriteFrame(t.get(), clip.frame(1), clip.frameSize), S_OK);
  EXPECT_EQ(Now(t.get()), 40.0);
  t->CloseFile();
  ExpectStampedCopy(ReadBytes(path), std::vector<uint8_t>(clip.frame(1), clip.frame(1) + clip.frameSize),
                    clip.frameSize, kPalStamp);
}

TEST_F(Write, CreateEmptiesAnExistingFile) {
  const dvsynth::Clip clip = dvsynth::MakeClip(Options(TvSystem::k525_60), 2);
  const std::string path = Save(clip, "old.dv");
  ComPtr<ITessel> t = NewTessel();
  ASSERT_EQ(t->OpenFile(Name(path).get()), S_OK);
  ASSERT_EQ(t->CreateVideoFile(Name(path).get()), S_OK);
  EXPECT_TRUE(ReadBytes(path).empty());
  double duration = -1;
  t->get_videoDuration(&duration);
  EXPECT_EQ(duration, 0.0);
  t->CloseFile();
  EXPECT_EQ(t->CreateVideoFile(BStr(u"").get()), kFileAccessError);
  EXPECT_EQ(t->CreateVideoFile(Name(File("no/such/dir.dv")).get()), kFileAccessError);
  LONG status = -1;
  t->get_Status(&status);
  EXPECT_EQ(status, 0);
}

TEST_F(Write, CopyFrameByFrameChangesOnlyTheStamps) {
  for (TvSystem system : {TvSystem::k625_50, TvSystem::k525_60}) {
    dvsynth::ClipOptions options = Options(system);
    options.picture = dvsynth::PictureKind::MovingPattern;
    const dvsynth::Clip clip = dvsynth::MakeClip(options, 5);
    const std::string from = Save(clip, "from.dv"), to = File("to.dv");
    CopyThroughServer(from, to);
    ExpectStampedCopy(ReadBytes(to), clip.bytes, clip.frameSize, system == TvSystem::k625_50 ? kPalStamp : kNtscStamp);
  }
}

// ffmpeg's files of every DV25 profile copy with their application IDs: the copy reads the same
// through the server and through ffmpeg, pictures and audio, and only stamp bits changed.
TEST_F(Write, FfmpegFilesCopyWithTheirApplicationIds) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  using kotest::FfmpegDv;
  for (FfmpegDv kind : {FfmpegDv::Ntsc, FfmpegDv::Pal, FfmpegDv::Pal411}) {
    SCOPED_TRACE(kotest::FfmpegDvName(kind));
    const std::string from = File("from.dv"), to = File("to.dv");
    ASSERT_EQ(kotest::MakeFfmpegDv(kind, 12, from), "");
    CopyThroughServer(from, to);
    const std::vector<uint8_t> in = ReadBytes(from), out = ReadBytes(to);
    ASSERT_EQ(out.size(), in.size());
    const size_t frameSize = (in[3] & 0x80) ? 144000 : 120000;
    for (size_t at = 0; at < in.size(); ++at) {
      if (in[at] == out[at]) continue;
      // Only the stamp's bits: bytes 4..7 of a frame, never the application IDs.
      ASSERT_TRUE(at % frameSize >= 4 && at % frameSize < 8) << "byte " << at;
      ASSERT_EQ(in[at] & 0x07, out[at] & 0x07) << "byte " << at;
    }
    const std::vector<uint8_t> audio = ServerAudio(from);
    EXPECT_GT(std::count_if(audio.begin(), audio.end(), [](uint8_t b) { return b != 0; }), 10000);
    EXPECT_TRUE(ServerAudio(to) == audio);
    EXPECT_TRUE(ServerPictures(to) == ServerPictures(from));
    const std::string ffAudio = FfmpegAudio(from);
    EXPECT_EQ(ffAudio.size(), audio.size());
    EXPECT_TRUE(FfmpegAudio(to) == ffAudio);
    EXPECT_EQ(FfmpegPictureSums(to), FfmpegPictureSums(from));
  }
}

// A first frame whose DSF bit was damaged: the writer takes the system the reader found (the
// frame's size and layout), so the copy is whole and every frame carries the file's stamp, its
// DSF bit mended.
TEST_F(Write, AFirstFrameWithADamagedDsfBitIsWrittenAsTheFileReadsIt) {
  for (auto system : {TvSystem::k625_50, TvSystem::k525_60}) {
    SCOPED_TRACE(system == TvSystem::k625_50 ? "625/50" : "525/60");
    dvsynth::Clip clip = dvsynth::MakeClip(Options(system), 4);
    clip.frame(0)[3] ^= 0x80;
    const std::string from = Save(clip, "flipped.dv"), to = File("copy.dv");
    CopyThroughServer(from, to);
    ExpectStampedCopy(ReadBytes(to), clip.bytes, clip.frameSize, system == TvSystem::k625_50 ? kPalStamp : kNtscStamp);
  }
}

// The first frame fixes the file's frame size: a frame whose DSF bit was damaged goes into its own
// slot with the file's stamp, and a frame of the other system is refused without writing.
TEST_F(Write, DamagedDsfBitsStayInTheirSlotsAndOtherSizesAreRefused) {
  dvsynth::ClipOptions options = Options(TvSystem::k625_50);
  const dvsynth::Clip source = dvsynth::MakeClip(options, 100);
  dvsynth::Clip damaged = source;
  damaged.frame(50)[3] &= 0x7F;
  const std::string from = Save(damaged, "flipped.dv"), to = File("copy.dv");
  CopyThroughServer(from, to);
  const std::vector<uint8_t> out = ReadBytes(to);
  ASSERT_EQ(out.size(), 100u * 144000);
  for (size_t f : {41, 42, 50, 99}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(std::memcmp(out.data() + f * 144000, kPalStamp, 8), 0);
    EXPECT_EQ(std::memcmp(out.data() + f * 144000 + 8, source.frame(f) + 8, 144000 - 8), 0);
  }

  const dvsynth::Clip ntsc = dvsynth::MakeClip(Options(TvSystem::k525_60), 1);
  for (bool palFile : {true, false}) {
    SCOPED_TRACE(palFile ? "625/50 file" : "525/60 file");
    const dvsynth::Clip& first = palFile ? source : ntsc;
    const dvsynth::Clip& other = palFile ? ntsc : source;
    const std::string path = File("mixed.dv");
    ComPtr<ITessel> t = NewTessel();
    ASSERT_EQ(t->CreateVideoFile(Name(path).get()), S_OK);
    ASSERT_EQ(WriteFrame(t.get(), first.frame(0), first.frameSize), S_OK);
    const double now = Now(t.get());
    std::vector<uint8_t> otherFrame(other.frame(0), other.frame(0) + other.frameSize);
    ComPtr<IKoMediaData> f = NewFrameObject(otherFrame.data(), otherFrame.size());
    EXPECT_EQ(t->WriteVideo(f.get()), kInvalidArgument);
    BYTE* hostBytes = nullptr;
    f->GetBuffer(&hostBytes);
    EXPECT_EQ(std::memcmp(hostBytes, other.frame(0), 8), 0);  // not stamped either
    EXPECT_EQ(Now(t.get()), now);
    ASSERT_EQ(WriteFrame(t.get(), first.frame(0), first.frameSize), S_OK);
    ASSERT_EQ(t->CloseFile(), S_OK);
    EXPECT_EQ(ReadBytes(path).size(), 2u * first.frameSize);
  }
}

TEST_F(Write, AFailedWriteMovesNoCounterAndTheSlotIsWrittenAgain) {
  const dvsynth::Clip clip = dvsynth::MakeClip(Options(TvSystem::k625_50), 3);
  const std::string path = File("limited.dv");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Room for one frame and a half: the second write is cut short.
    rlimit limit{216000, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    ComPtr<ITessel> t = NewTessel();
    if (t->CreateVideoFile(Name(path).get()) != S_OK) _exit(10);
    if (WriteFrame(t.get(), clip.frame(0), clip.frameSize) != S_OK) _exit(11);
    if (WriteFrame(t.get(), clip.frame(1), clip.frameSize) != kFileAccessError) _exit(12);
    if (Now(t.get()) != 40.0) _exit(13);
    limit.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &limit);
    if (WriteFrame(t.get(), clip.frame(1), clip.frameSize) != S_OK) _exit(14);
    if (Now(t.get()) != 80.0) _exit(15);
    t->CloseFile();
    t = nullptr;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ExpectStampedCopy(ReadBytes(path), std::vector<uint8_t>(clip.bytes.begin(), clip.bytes.begin() + 288000), 144000,
                    kPalStamp);
}

// Pictures decoded from a clip, written through the converter and read back.
TEST_F(Write, PicturesEncodeToTheirSystem) {
  for (TvSystem system : {TvSystem::k625_50, TvSystem::k525_60}) {
    SCOPED_TRACE(system == TvSystem::k625_50 ? "625/50" : "525/60");
    const dvsynth::Clip clip = dvsynth::MakeClip(Options(system), 4);
    const std::string from = Save(clip, "pics.dv"), to = File("encoded.dv");
    ComPtr<ITessel> in = NewTessel(), out = NewTessel();
    ASSERT_EQ(in->OpenFile(Name(from).get()), S_OK);
    ASSERT_EQ(out->CreateVideoFile(Name(to).get()), S_OK);
    std::vector<Block> originals;
    for (;;) {
      ComPtr<IUnknown> picture;
      ASSERT_EQ(in->ReadVideo(picture.put()), S_OK);
      if (!picture) break;
      originals.push_back(Inspect(picture.get()));
      ASSERT_EQ(out->WriteVideo(picture.get()), S_OK);
    }
    ASSERT_EQ(originals.size(), 4u);
    const double rate = system == TvSystem::k625_50 ? 25.0 : kNtscRate;
    double now = 0;
    out->get_videoCurrentTime(&now);
    EXPECT_EQ(now, std::trunc(4 * 1000.0 / rate));
    out->CloseFile();

    const size_t frameSize = system == TvSystem::k625_50 ? 144000 : 120000;
    const std::vector<uint8_t> written = ReadBytes(to);
    ASSERT_EQ(written.size(), 4 * frameSize);
    EXPECT_EQ(std::memcmp(written.data(), system == TvSystem::k625_50 ? kPalStamp : kNtscStamp, 8), 0);

    ComPtr<ITessel> back = NewTessel();
    ASSERT_EQ(back->OpenFile(Name(to).get()), S_OK);
    ComPtr<IUnknown> format;
    back->get_videoFormat(format.put());
    EXPECT_EQ(VideoOf(format.get()).frameRate, rate);
    for (size_t i = 0; i < originals.size(); ++i) {
      SCOPED_TRACE(i);
      ComPtr<IUnknown> picture;
      ASSERT_EQ(back->ReadVideo(picture.put()), S_OK);
      const Block b = Inspect(picture.get());
      ASSERT_EQ(b.bytes.size(), originals[i].bytes.size());
      double err = 0;
      for (size_t k = 0; k < b.bytes.size(); ++k) {
        const double d = double(b.bytes[k]) - originals[i].bytes[k];
        err += d * d;
      }
      const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(err / b.bytes.size(), 1e-9));
      EXPECT_GT(psnr, 30.0);
    }
    if (kotest::HaveProgram("ffmpeg")) {
      // Every frame decodes: one checksum line per picture.
      const kotest::ProcessResult r = kotest::RunFfmpeg({"-i", to, "-map", "0:v", "-f", "framecrc", "-"});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      size_t pictures = 0;
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') ++pictures;
      EXPECT_EQ(pictures, 4u) << r.out;
    }
  }
}

}  // namespace
}  // namespace tesseltest
