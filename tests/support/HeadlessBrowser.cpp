#include "HeadlessBrowser.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "Process.h"
#include "TempDir.h"

namespace kotest {

namespace {

ProcessResult Chromium(std::vector<std::string> args) {
  TempDir profile;
  std::vector<std::string> argv = {
      "chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile.path(),
      // Nothing resolves and no proxy answers: the page is offline.
      "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9", "--enable-logging=stderr", "--v=0"};
  // Its sandbox refuses to start as root; only then is it turned off.
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

std::string FileUrl(const std::string& path) {
  return "file://" + std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

bool ChromiumRuns(std::string& why) {
  if (!HaveProgram("chromium")) {
    why = "chromium is not installed (scripts/install-deps.sh installs it)";
    return false;
  }
  const ProcessResult r = Chromium({"--dump-dom", "data:text/html,<p>ready</p>"});
  if (r.exitCode == 0 && r.out.find("<p>ready</p>") != std::string::npos) return true;
  why = "chromium does not start here (exit " + std::to_string(r.exitCode) + "): " + r.err.substr(0, 400);
  return false;
}

BrowserRun RunChromium(const std::string& htmlPath, const std::string& screenshotPath, int width, int height) {
  BrowserRun run;
  const ProcessResult r = Chromium({"--dump-dom", FileUrl(htmlPath)});
  run.exitCode = r.exitCode;
  run.dom = r.out;
  run.log = r.err;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);)
    if (line.find(":CONSOLE") != std::string::npos) run.console.push_back(line);
  if (!screenshotPath.empty() && run.exitCode == 0) {
    const ProcessResult s =
        Chromium({"--screenshot=" + screenshotPath, "--hide-scrollbars",
                  "--window-size=" + std::to_string(width) + "," + std::to_string(height), FileUrl(htmlPath)});
    if (s.exitCode != 0) run.exitCode = s.exitCode;
    run.log += s.err;
  }
  return run;
}

}  // namespace kotest
