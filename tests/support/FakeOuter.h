// A controlling outer object for aggregation tests: it lives on the test's stack, counts its
// references without ever deleting itself, answers IUnknown with itself and hands every other
// query to its inner object (E_NOINTERFACE while it has none), or only the queries it was told
// to forward.
#pragma once

#include <vector>

#include "kocom/unknwn.h"

namespace kotest {

class FakeOuter : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  ULONG refs = 1;              // the test's own reference
  IUnknown* inner = nullptr;   // the aggregate's non-delegating unknown; not owned
  int queries = 0;             // calls of QueryInterface, answered or not
  std::vector<IID> forwarded;  // when not empty, the only IIDs handed to the inner object
};

}  // namespace kotest
