// Base fixture of the module tests: every test ends with all objects released, which the
// module confirms through DllCanUnloadNow.
#pragma once

#include <gtest/gtest.h>

#include "FrameworkHost.h"

namespace kofw_test {

class FrameworkTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(Framework().DllCanUnloadNow(), S_OK) << "objects left alive"; }
};

template <class P>
class FrameworkTestP : public testing::TestWithParam<P> {
 protected:
  void TearDown() override { EXPECT_EQ(Framework().DllCanUnloadNow(), S_OK) << "objects left alive"; }
};

// Whether `obj` answers `iid`.
inline bool Answers(IUnknown* obj, REFIID iid) {
  kocom::ComPtr<IUnknown> p;
  return SUCCEEDED(obj->QueryInterface(iid, p.put_void())) && p;
}

}  // namespace kofw_test
