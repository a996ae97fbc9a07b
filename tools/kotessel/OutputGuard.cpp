/*
 * Cleans up in the destructor, so early returns and exceptions are covered.
 */
#include "OutputGuard.h"

#include <cstdio>

namespace kotessel::cli {

OutputGuard::~OutputGuard() {
  if (!committed_ && !path_.empty() && path_ != "-") std::remove(path_.c_str());
}

}  // namespace kotessel::cli
