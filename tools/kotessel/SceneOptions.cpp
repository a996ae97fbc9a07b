#include "SceneOptions.h"

#include "ClipReader.h"

namespace kotessel::cli {

dvmeta::SceneRules SceneOptions::rules(bool is625) const {
  dvmeta::SceneRules rules;
  if (!splitOn.empty()) {
    rules.markers = 0;
    for (const auto& name : splitOn) rules.markers |= dvmeta::SceneMarkerOf(name);
  }
  if (tolerance) rules.timecodeToleranceSeconds = toMs(ClipReader::resolve(*tolerance, "--tolerance", is625)) / 1000.0;
  return rules;
}

}  // namespace kotessel::cli
