#include "ProbeCommand.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "InputSpool.h"
#include "StoredFrames.h"

namespace kotessel::cli {

ProbeCommand::ProbeCommand(const GlobalOptions& global)
    : Command("probe", "Tell whether files are raw DV files", global) {}

void ProbeCommand::addOptions(CommandOptions& options) {
  options.files(files_, "Files to test (patterns such as '*.dv' are expanded)");
}

int ProbeCommand::run() {
  const InputList files = files_.list();
  auto tessel = ServerClient::createTessel();
  return files.forEach([&](const std::string& file) {
    std::unique_ptr<InputSpool> spool;
    if (InputSpool::needed(file)) spool = std::make_unique<InputSpool>(file, std::string());
    VARIANT_BOOL isDV = VARIANT_FALSE;
    const HRESULT hr = tessel->ProbeFile(fileName(spool ? spool->serverPath() : file).get(), &isDV);
    if (FAILED(hr)) throw std::runtime_error(file + ": " + whyNotOpened(file, hr));
    struct stat st;
    const bool empty = !spool && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    std::printf("%s: %s\n", file.c_str(), isDV ? "DV" : empty ? "not DV (empty, 0 bytes)" : "not DV");
    return std::string();
  });
}

}  // namespace kotessel::cli
