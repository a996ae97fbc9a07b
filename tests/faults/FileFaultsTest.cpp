// The DV file object over files that fail under it: cut short while open, a disk that refuses
// to grow, a file its user may not read.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

#include "FaultHost.h"
#include "ServerRegistry.h"
#include "TempDir.h"
#include "dvsynth/DvSynth.h"

namespace faulttest {
namespace {

constexpr uint8_t kStamp625[8] = {0x1F, 0x07, 0x00, 0xBF, 0x68, 0x78, 0x78, 0x78};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileFaults : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_ = new kotest::ServerRegistry;
    ASSERT_EQ(registry_->RegisterAll(), S_OK);
    dvsynth::ClipOptions options;
    options.system = dvsynth::TvSystem::k625_50;
    options.picture = dvsynth::PictureKind::StillPattern;
    options.audio = dvsynth::AudioKind::Counter;
    clip_ = new dvsynth::Clip(dvsynth::MakeClip(options, 10));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete registry_;
  }

  static ComPtr<ITessel> NewTessel() {
    ComPtr<ITessel> t;
    CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, t.put_void());
    return t;
  }
  static ComPtr<IKoMediaData> Frame(size_t i) {
    ComPtr<IKoMediaData> f;
    CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, IID_IKoMediaData, f.put_void());
    if (!f) return f;
    f->Allocate(144000);
    BYTE* buf = nullptr;
    f->GetBuffer(&buf);
    std::copy(clip_->frame(i), clip_->frame(i) + clip_->frameSize, buf);
    f->SetSize(clip_->frameSize);
    f->SetMediaType(202);
    return f;
  }
  // Frame i as the writer stores it: the header stamp, then the frame unchanged.
  static bool SlotHolds(const std::vector<uint8_t>& file, size_t slot, size_t frame) {
    const size_t at = slot * clip_->frameSize;
    if (file.size() < at + clip_->frameSize) return false;
    return std::equal(kStamp625, kStamp625 + 8, file.begin() + at) &&
           std::equal(clip_->frame(frame) + 8, clip_->frame(frame) + clip_->frameSize, file.begin() + at + 8);
  }

  kotest::TempDir dir_;
  static kotest::ServerRegistry* registry_;
  static dvsynth::Clip* clip_;
};

kotest::ServerRegistry* FileFaults::registry_ = nullptr;
dvsynth::Clip* FileFaults::clip_ = nullptr;

// The file loses its second half while open: the frames still there read as before, the lost
// ones come back empty or not at all (never as other bytes), audio ends where the data ends, and
// the object seeks back and reads on.
TEST_F(FileFaults, FileCutShortWhileOpenReadsWhatIsLeftAndStaysUsable) {
  const std::string path = dir_.file("cut.dv");
  ASSERT_TRUE(dvsynth::WriteClip(*clip_, path));
  auto tessel = NewTessel();
  ASSERT_TRUE(tessel);
  ASSERT_EQ(tessel->OpenFile(Name(path).get()), S_OK);
  ASSERT_EQ(tessel->put_CompressedVideo(VARIANT_TRUE), S_OK);
  ComPtr<IUnknown> block;
  ASSERT_EQ(tessel->ReadVideo(block.put()), S_OK);
  ASSERT_EQ(truncate(path.c_str(), 4 * clip_->frameSize + 1000), 0);

  for (size_t i = 1; i < clip_->frameCount(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const HRESULT hr = tessel->ReadVideo(block.put());
    ASSERT_TRUE(hr == S_OK || hr == kMemoryError) << std::hex << hr;
    if (!block) continue;
    ComPtr<IKoMediaData> frame;
    ASSERT_EQ(block->QueryInterface(IID_IKoMediaData, frame.put_void()), S_OK);
    LONG size = -1;
    BYTE* buf = nullptr;
    frame->GetSize(&size);
    frame->GetBuffer(&buf);
    if (i < 4) {
      ASSERT_EQ(size, clip_->frameSize);
      EXPECT_TRUE(std::equal(buf, buf + size, clip_->frame(i)));
    } else {
      EXPECT_EQ(size, i == 4 ? 1000 : 0) << "a frame past the cut carries bytes it cannot have";
    }
  }

  LONG samples = 0;
  for (ComPtr<IUnknown> audio; SUCCEEDED(tessel->ReadAudioSamples(1000, audio.put())) && audio;) {
    ComPtr<IKoAudioData> data;
    ASSERT_EQ(audio->QueryInterface(IID_IKoAudioData, data.put_void()), S_OK);
    LONG size = 0;
    BYTE* buf = nullptr;
    data->GetSize(&size);
    data->GetBuffer(&buf);
    const LONG n = (size - 18) / 4;
    const size_t at = static_cast<size_t>(samples) * 2;
    for (LONG k = 0; k < n * 2 && at + k < 4 * 1920 * 2; ++k)
      ASSERT_EQ(reinterpret_cast<const int16_t*>(buf + 18)[k], clip_->pcm[at + k]) << "sample " << at / 2 + k / 2;
    samples += n;
  }
  EXPECT_GE(samples, 4 * 1920) << "audio of the frames left was lost";

  ASSERT_EQ(tessel->Seek(0.0), S_OK);
  ASSERT_EQ(tessel->ReadVideo(block.put()), S_OK);
  ComPtr<IKoMediaData> first;
  ASSERT_TRUE(block && SUCCEEDED(block->QueryInterface(IID_IKoMediaData, first.put_void())));
  BYTE* buf = nullptr;
  first->GetBuffer(&buf);
  EXPECT_TRUE(std::equal(buf, buf + clip_->frameSize, clip_->frame(0)));
  EXPECT_EQ(tessel->CloseFile(), S_OK);
  ASSERT_EQ(tessel->OpenFile(Name(path).get()), S_OK);
  double duration = 0;
  tessel->get_videoDuration(&duration);
  EXPECT_DOUBLE_EQ(duration, 160.0);
}

// A file-size limit stops the third frame: the write reports a file access error, the frames
// before it are intact, and once the disk takes data again the same frame lands in the same
// slot, so the finished file is whole.
TEST_F(FileFaults, WriteStoppedByTheFileSizeLimitLosesNothingAndRetriesIntoTheSameSlot) {
  const std::string path = dir_.file("limited.dv");
  const std::string findings = InChild([&](Findings& f) {
    auto tessel = NewTessel();
    f.Expect(bool(tessel), "no CTessel");
    if (!tessel) return;
    f.ExpectHr(tessel->CreateVideoFile(Name(path).get()), S_OK, "CreateVideoFile");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(2 * clip_->frameSize + clip_->frameSize / 2), RLIM_INFINITY};
    f.Expect(setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
    f.ExpectHr(tessel->WriteVideo(Frame(0).get()), S_OK, "frame 0");
    f.ExpectHr(tessel->WriteVideo(Frame(1).get()), S_OK, "frame 1");
    f.ExpectHr(tessel->WriteVideo(Frame(2).get()), kFileAccessError, "frame 2 beyond the limit");
    double time = 0;
    tessel->get_videoCurrentTime(&time);
    f.Expect(time == 80.0, "the failed write moved the position to " + std::to_string(time));
    const auto partial = ReadAll(path);
    f.Expect(SlotHolds(partial, 0, 0) && SlotHolds(partial, 1, 1), "frames written before the failure were damaged");

    limit.rlim_cur = RLIM_INFINITY;
    f.Expect(setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit again");
    f.ExpectHr(tessel->WriteVideo(Frame(2).get()), S_OK, "frame 2 again");
    f.ExpectHr(tessel->WriteVideo(Frame(3).get()), S_OK, "frame 3");
    f.ExpectHr(tessel->CloseFile(), S_OK, "CloseFile");
    const auto file = ReadAll(path);
    f.Expect(file.size() == 4u * clip_->frameSize, "file of " + std::to_string(file.size()) + " bytes");
    for (size_t i = 0; i < 4; ++i)
      f.Expect(SlotHolds(file, i, i), "slot " + std::to_string(i) + " does not hold frame " + std::to_string(i));
  });
  EXPECT_EQ(findings, "");
}

// A file its user may not read: opening and probing report a file access error, the object
// stays closed and opens the next readable file as usual. Root reads everything, so the child
// becomes "nobody" first.
TEST_F(FileFaults, UnreadableFileGivesFileAccessErrorAndLeavesTheObjectUsable) {
  const std::string locked = dir_.file("locked.dv"), open = dir_.file("open.dv");
  ASSERT_TRUE(dvsynth::WriteClip(*clip_, locked));
  ASSERT_TRUE(dvsynth::WriteClip(*clip_, open));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(chmod(open.c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // The object makes framework objects while it opens, so the other user must read the store.
  const std::string store = registry_->file();
  ASSERT_EQ(chmod(store.substr(0, store.rfind('/')).c_str(), 0755), 0);
  ASSERT_EQ(chmod(store.c_str(), 0644), 0);
  const std::string findings = InChild([&](Findings& f) {
    // Every module and class the object uses is loaded and known before the user changes:
    // a readable file is opened and read once.
    auto tessel = NewTessel();
    f.Expect(bool(tessel), "no CTessel");
    if (!tessel) return;
    f.ExpectHr(tessel->OpenFile(Name(open).get()), S_OK, "OpenFile before changing user");
    {
      ComPtr<IUnknown> block;
      f.ExpectHr(tessel->ReadVideo(block.put()), S_OK, "ReadVideo before changing user");
    }
    f.ExpectHr(tessel->CloseFile(), S_OK, "CloseFile before changing user");
    if (!BecomeNobody()) {
      f << kSkipFinding << "cannot become the user nobody (changing user needs root)\n";
      return;
    }
    f.Expect(access(locked.c_str(), R_OK) != 0, "the locked file is readable: the test proves nothing");
    f.ExpectHr(tessel->OpenFile(Name(locked).get()), kFileAccessError, "OpenFile of the unreadable file");
    LONG status = -1;
    tessel->get_Status(&status);
    f.Expect(status == 0, "not closed after the failed open");
    VARIANT_BOOL isDv = VARIANT_TRUE;
    f.ExpectHr(tessel->ProbeFile(Name(locked).get(), &isDv), kFileAccessError, "ProbeFile of the unreadable file");
    f.Expect(isDv == VARIANT_FALSE, "ProbeFile answered true");
    f.ExpectHr(tessel->OpenFile(Name(open).get()), S_OK, "OpenFile of a readable file afterwards");
    ComPtr<IUnknown> block;
    f.ExpectHr(tessel->ReadVideo(block.put()), S_OK, "ReadVideo");
    f.Expect(bool(block), "no frame from the readable file");
    f.ExpectHr(tessel->CloseFile(), S_OK, "CloseFile");
  });
  FAULTTEST_SKIP_IF_SKIPPED(findings);
  EXPECT_EQ(findings, "");
}

}  // namespace
}  // namespace faulttest
