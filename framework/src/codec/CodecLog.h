// libavcodec's own lines ("AC EOB marker is absent", "Concealing bitstream errors" for a damaged
// frame): from warnings up, each whole line written at once to standard error as
// "libavcodec: [dvvideo] ...", so a host that reads its standard error can tell them from its own
// and no line is torn between threads. Set once, before the first codec opens.
#pragma once

namespace kofw {

class CodecLog {
 public:
  static void Install();
};

}  // namespace kofw
