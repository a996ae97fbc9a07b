#include "ComChecks.h"

#include "ServerRegistry.h"

namespace kotest {

ULONG RefCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

::testing::AssertionResult AnswersInterfaces(IUnknown* obj, std::initializer_list<const IID*> answered,
                                             std::initializer_list<const IID*> refused) {
  std::string broken;
  auto ask = [&](const IID* iid, bool expected) {
    void* p = reinterpret_cast<void*>(1);
    const HRESULT hr = obj->QueryInterface(*iid, &p);
    const bool ok = expected ? hr == S_OK && p != nullptr : hr == E_NOINTERFACE && p == nullptr;
    if (hr == S_OK && p != nullptr && p != reinterpret_cast<void*>(1)) static_cast<IUnknown*>(p)->Release();
    if (!ok) broken += (expected ? " not answered " : " not refused ") + Narrow(GuidString(*iid));
  };
  for (const IID* iid : answered) ask(iid, true);
  for (const IID* iid : refused) ask(iid, false);
  if (broken.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "interface table:" << broken;
}

}  // namespace kotest
