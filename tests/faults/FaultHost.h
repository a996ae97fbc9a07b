// Helpers of the fault tests: work done in a forked child (so a file-size limit, another user or
// a broken registry stays there), its findings handed back as text, and the modules registered
// into a registry of the caller's choosing.
#pragma once

#include <functional>
#include <sstream>
#include <string>

#include "ServerErrors.h"
#include "kocom/atl/BStr.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/kocom.h"
#include "kofw/KoFramework.h"
#include "kotessel/KoTessel.h"

namespace faulttest {

using kocom::ComPtr;

using namespace kotest::server_errors;

// What went wrong in a child, one line per broken expectation; empty when all held.
class Findings {
 public:
  template <class T>
  Findings& operator<<(const T& v) {
    text_ << v;
    return *this;
  }
  void Expect(bool ok, const std::string& what) {
    if (!ok) text_ << what << "\n";
  }
  void ExpectHr(HRESULT got, HRESULT want, const std::string& what);
  std::string str() const { return text_.str(); }

 private:
  std::ostringstream text_;
};

// Runs fn in a forked child and returns its findings, or why the child did not finish.
std::string InChild(const std::function<void(Findings&)>& fn);

// setgid/setgroups/setuid to the unprivileged user "nobody"; false when that is not possible.
// Whatever the child needs from the build folder must be loaded before: that user may not reach
// it (a build under root's home).
bool BecomeNobody();

// Findings that begin with this are no failure: the case could not run here, for the reason that
// follows. The test skips with them.
inline constexpr char kSkipFinding[] = "skip: ";
#define FAULTTEST_SKIP_IF_SKIPPED(findings)                                            \
  do {                                                                                 \
    if ((findings).rfind(faulttest::kSkipFinding, 0) == 0) GTEST_SKIP() << (findings); \
  } while (0)

inline kocom::BStr Name(const std::string& path) { return kocom::BStr(std::u16string(path.begin(), path.end())); }

}  // namespace faulttest
