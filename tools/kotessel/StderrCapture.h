// The CLI owns its terminal: libdv writes its lines ("# no audio" once a silent frame) to the
// process's standard error, and the codec module sends libavcodec's there too (prefixed
// "libavcodec: "). While a StderrCapture lives, descriptor 2 is a pipe that a thread reads: the
// libraries' lines are counted by kind and summed up in one line each at the end (Summarise),
// passed on as they come (Verbose) or dropped (Quiet); everything else (the CLI's own messages)
// goes straight on to the real standard error, in the order written. The progress bar is written
// to the terminal itself (terminalFd()), so a signal's handler ending its line finds it there.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <memory>

namespace kotessel::cli {

class StderrCapture {
 public:
  enum class Mode { Summarise, Verbose, Quiet };

  // Starts capturing; does nothing (the libraries write where they like) when no pipe can be made.
  explicit StderrCapture(Mode mode);
  // finish()
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Puts descriptor 2 back, passes on what is left in the pipe and prints the summary. Idempotent.
  void finish();

  // The real standard error, for the progress line and a signal handler (async-signal-safe).
  static int terminalFd();

  // Whether `line` (without its end) is one of the libraries', and the kind it counts as: the
  // library, then the text with addresses and numbers taken out. Empty for the CLI's own lines.
  static std::string kindOf(std::string_view line);
  // "libdv: '# no audio' 918905 times"
  static std::string summaryLine(const std::string& kind, size_t count);

 private:
  static void* threadMain(void* self);
  void run();
  void take(std::string_view bytes);  // on the thread
  void writeOut(std::string_view bytes);

  Mode mode_;
  int pipe_ = -1;           // read end
  int terminal_ = -1;       // the real standard error
  bool lineOpen_ = false;   // the last bytes passed on did not end a line (a progress line)
  bool inLibLine_ = false;  // the record being read is a library line
  bool inCliLine_ = false;  // the record being read is passed on as it arrives
  std::string pending_;     // the start of a record not yet classified
  std::string libLine_;
  std::map<std::string, size_t> counts_;
  static constexpr size_t kBufferBytes = 65536;
  std::unique_ptr<char[]> buffer_;  // the thread's reads, left unwritten until a read fills it
  // The thread only reads and sorts lines: a small stack does.
  static constexpr size_t kStackBytes = 256 * 1024;
  pthread_t thread_{};
  bool finished_ = false;
};

}  // namespace kotessel::cli
