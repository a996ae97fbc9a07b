#include "TestClasses.h"

KOCOM_BEGIN_OBJECT_MAP(ExeObjectMap)
KOCOM_OBJECT_ENTRY(CLSID_ExeFoo, CFoo)
KOCOM_END_OBJECT_MAP()

class TestExeModule : public kocom::atl::ComModule {
 public:
  TestExeModule() : ComModule(ExeObjectMap) {}
};
KOCOM_DEFINE_MODULE(TestExeModule, g_exeModule)

kocom::atl::ComModule& ExeModule() { return g_exeModule; }
