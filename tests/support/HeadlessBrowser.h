// Debian's chromium, headless and offline, for tests of documents the CLI writes: the DOM after
// the page has loaded, every console message (a blocked fetch, a broken image, a script error),
// and a screenshot when asked.
#pragma once

#include <string>
#include <vector>

namespace kotest {

struct BrowserRun {
  int exitCode = -1;
  std::string dom;                   // serialised after the load event
  std::vector<std::string> console;  // the console messages chromium logged
  std::string log;                   // all of chromium's standard error, for failure messages
};

// Whether chromium is installed and starts here; when it does not, `why` says what is missing.
bool ChromiumRuns(std::string& why);

// Loads `htmlPath` (a local file) with every network path closed and dumps its DOM; with
// `screenshotPath`, a second run saves a PNG of a window of `width` x `height`.
BrowserRun RunChromium(const std::string& htmlPath, const std::string& screenshotPath = "", int width = 1280,
                       int height = 1600);

}  // namespace kotest
