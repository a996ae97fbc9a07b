// Why the server's writer failed, in the operating system's words. The server reports any failed
// write as "File access error"; the runtime keeps the thread's last OS error from the write that
// failed (ERROR_DISK_FULL for ENOSPC, and so on), and the output's folder tells a full disk too.
#pragma once

#include <string>

#include "kotessel/KoTessel.h"

namespace kotessel::cli {

class WriteFailure {
 public:
  // Clears the thread's last error before a call of the writer.
  static void arm();
  // The OS reason for a failed writer call ("No space left on device"), empty when neither the
  // thread's last error nor the folder of `output` says one.
  static std::string reason(const std::string& output);
  // Throws ServerError naming `output` with the OS reason, else the server's own.
  [[noreturn]] static void raise(HRESULT hr, const std::string& output);
};

// A call of the server's writer, its failure said in the OS's words.
template <typename Call>
void writerCall(Call call, const std::string& output) {
  WriteFailure::arm();
  const HRESULT hr = call();
  if (FAILED(hr)) WriteFailure::raise(hr, output);
}

}  // namespace kotessel::cli
