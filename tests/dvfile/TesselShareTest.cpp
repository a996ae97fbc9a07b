// Two objects on one file: what the second may do while the first reads or writes it, as the
// platform's share modes decide (reading shares reading and writing, probing shares reading only).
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

}  // namespace
}  // namespace tesseltest
