#include "ProbeCommand.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "CommandOptions.h"
#include "InputSpool.h"
#include "StoredFrames.h"

namespace kotessel::cli {

struct ProbeOptions {
  FileNames files;
};

ProbeCommand::ProbeCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "probe", "Tell whether files are raw DV files", global), o_(std::make_unique<ProbeOptions>()) {
  options().files(o_->files, "Files to test (patterns such as '*.dv' are expanded)");
}

ProbeCommand::~ProbeCommand() = default;

int ProbeCommand::run() {
  const InputList files = o_->files.list();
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
