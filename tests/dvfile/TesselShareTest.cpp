// Two objects on one file: what the second may do while the first reads or writes it, as the
// platform's share modes decide (reading shares reading and writing, probing shares reading only).
#include "Process.h"
#include "TesselFixture.h"

namespace tesseltest {
namespace {

using dvsynth::TvSystem;

class Sharing : public TesselTest {};

TEST_F(Sharing, SecondObjectWhileTheFirstReadsOrWrites) {
  const dvsynth::Clip clip = dvsynth::MakeClip(Options(TvSystem::k625_50), 3);
  enum First { Reads, Writes };
  enum Second { Probes, Opens, Creates };
  struct Case {
    const char* what;
    First first;
    Second second;
    HRESULT hr;
    VARIANT_BOOL isDv;  // what a probe answers
  } cases[] = {
      {"written then probed", Writes, Probes, kFileAccessError, VARIANT_FALSE},
      {"read then probed", Reads, Probes, S_OK, VARIANT_TRUE},
      {"read then opened", Reads, Opens, S_OK, VARIANT_FALSE},
      {"read then created", Reads, Creates, S_OK, VARIANT_FALSE},
      {"written then created", Writes, Creates, S_OK, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BStr name = Name(Save(clip, "shared.dv"));
    ComPtr<ITessel> first = NewTessel(), second = NewTessel();
    ASSERT_TRUE(first && second);
    if (c.first == Reads) {
      ASSERT_EQ(first->OpenFile(name.get()), S_OK);
    } else {
      ASSERT_EQ(first->CreateVideoFile(name.get()), S_OK);
      for (int i = 0; i < 3; ++i) {
        ComPtr<IKoMediaData> frame = NewFrameObject(clip.bytes.data() + i * 144000, 144000);
        ASSERT_EQ(first->WriteVideo(frame.get()), S_OK);
      }
    }
    VARIANT_BOOL isDv = VARIANT_FALSE;
    const HRESULT hr = c.second == Probes  ? ProbeBySlot(second.get(), name.get(), &isDv)
                       : c.second == Opens ? second->OpenFile(name.get())
                                           : second->CreateVideoFile(name.get());
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(isDv, c.isDv);
    // Once the first lets go, the second may do anything.
    EXPECT_EQ(first->CloseFile(), S_OK);
    EXPECT_EQ(second->CloseFile(), S_OK);
    isDv = VARIANT_FALSE;
    if (c.first == Writes && c.second == Probes) {
      EXPECT_EQ(ProbeBySlot(second.get(), name.get(), &isDv), S_OK);
      EXPECT_EQ(isDv, VARIANT_TRUE);
    }
  }
}

// Another process using the runtime, the command-line host, meets this one's writer too.
TEST_F(Sharing, AnotherProcessProbesWhileThisOneWrites) {
  const dvsynth::Clip clip = dvsynth::MakeClip(Options(TvSystem::k525_60), 2);
  const std::string path = Save(clip, "written.dv");
  ComPtr<ITessel> writer = NewTessel();
  ASSERT_TRUE(writer);
  ASSERT_EQ(writer->CreateVideoFile(Name(path).get()), S_OK);
  for (int i = 0; i < 2; ++i) {
    ComPtr<IKoMediaData> frame = NewFrameObject(clip.bytes.data() + i * 120000, 120000);
    ASSERT_EQ(writer->WriteVideo(frame.get()), S_OK);
  }
  const std::string cli = std::string(KOTESSEL_BIN_DIR) + "/kotessel";
  const kotest::MergedResult during = kotest::RunMerged({cli, "probe", path});
  EXPECT_NE(during.code, 0) << during.output;
  EXPECT_EQ(during.output, "kotessel: " + path + ": File access error. (0x80040303)\n");
  EXPECT_EQ(writer->CloseFile(), S_OK);
  const kotest::MergedResult after = kotest::RunMerged({cli, "probe", path});
  EXPECT_EQ(after.code, 0) << after.output;
  EXPECT_EQ(after.output, path + ": DV\n");
}

}  // namespace
}  // namespace tesseltest
