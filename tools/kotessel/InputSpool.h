// A DV input the server cannot open by name: standard input ("-"), a pipe or a FIFO. The server
// reads files it may seek in, so what arrives is spooled into an unlinked temporary file (in the
// output's folder, else $TMPDIR, else /tmp) and the server is handed that file by its
// /proc/self/fd name; nothing is left on disk however the process ends. Standard input that is
// already a regular file (`< clip.dv`) is handed over as it is, with no copy.
#pragma once

#include <cstdint>
#include <string>

namespace kotessel::cli {

class InputSpool {
 public:
  // True for "-" and for a name that is a FIFO or a character device.
  static bool needed(const std::string& name);

  // Spools `name` (see needed()) into `folder` (empty: $TMPDIR or /tmp). Throws naming the input,
  // or the folder when it fills up.
  InputSpool(const std::string& name, const std::string& folder);
  ~InputSpool();
  InputSpool(const InputSpool&) = delete;
  InputSpool& operator=(const InputSpool&) = delete;

  // The name the server opens.
  const std::string& serverPath() const { return serverPath_; }
  // What the spool holds on disk (0 when standard input was a file).
  uint64_t spooledBytes() const { return spooled_; }

 private:
  int fd_ = -1;
  std::string serverPath_;
  uint64_t spooled_ = 0;
};

}  // namespace kotessel::cli
