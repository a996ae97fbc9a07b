// What starts a recording in `scenes` and `split`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TimeSyntax.h"
#include "dvmeta/SceneFinder.h"

namespace kotessel::cli {

struct SceneOptions {
  std::vector<std::string> splitOn;   // date, start, timecode, format; empty: all of them
  std::optional<TimeSpec> tolerance;  // of the timecode; empty: one second

  // As the scene finder's rules, for a clip of that system; a tolerance the clip cannot have is a
  // UsageError.
  dvmeta::SceneRules rules(bool is625) const;
};

}  // namespace kotessel::cli
