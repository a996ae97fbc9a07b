#include "StderrCapture.h"

#include "OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace kotessel::cli {

namespace {

std::atomic<int> g_terminal{STDERR_FILENO};

// What the libraries' lines start with: libdv's own ("# ...", "libdv(...)", and its audio error
// log's "abf ..." and "asf ..." for a block or samples of error codes) and the prefix the codec
// module gives libavcodec's.
constexpr std::string_view kPrefixes[] = {"# ", "libdv(", "libdv:", "abf ", "asf ", "libavcodec: "};
// The audio error log's lines differ only in the frame's time and the block they name.
constexpr std::string_view kAudioErrorLog[] = {"abf ", "asf "};

bool couldBeLibraryLine(std::string_view start) {
  for (std::string_view p : kPrefixes)
    if (p.substr(0, std::min(p.size(), start.size())) == start.substr(0, std::min(p.size(), start.size()))) return true;
  return false;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

int StderrCapture::terminalFd() { return g_terminal.load(); }

std::string StderrCapture::kindOf(std::string_view line) {
  std::string_view library, text;
  if (line.substr(0, 12) == "libavcodec: ") {
    library = "libavcodec";
    text = line.substr(12);
  } else if (line.substr(0, 4) == kAudioErrorLog[0] || line.substr(0, 4) == kAudioErrorLog[1]) {
    return "libdv: '" + std::string(line.substr(0, 3)) + " ...'";
  } else if (line.substr(0, 2) == "# " || line.substr(0, 5) == "libdv") {
    library = "libdv";
    text = line;
    if (text.substr(0, 6) == "libdv(" && text.find("):") != std::string_view::npos)
      text = text.substr(text.find("):") + 2);
    else if (text.substr(0, 6) == "libdv:")
      text = text.substr(6);
  } else {
    return {};
  }
  // "[dvvideo @ 0x55d0c0] AC EOB marker is absent pos=64": the kind is "[dvvideo] AC EOB marker
  // is absent pos=N", one for every frame and block.
  std::string kind;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 5) == " @ 0x") {
      i += 5;
      while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
      --i;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
      kind += 'N';
      continue;
    }
    kind += text[i];
  }
  while (!kind.empty() && (kind.front() == ' ')) kind.erase(kind.begin());
  while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\r')) kind.pop_back();
  return std::string(library) + ": '" + kind + "'";
}

std::string StderrCapture::summaryLine(const std::string& kind, size_t count) {
  return kind + " " + std::to_string(count) + (count == 1 ? " time" : " times");
}

StderrCapture::StderrCapture(Mode mode) : mode_(mode) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  terminal_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (terminal_ < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
    if (terminal_ >= 0) ::close(terminal_);
    ::close(fds[0]);
    ::close(fds[1]);
    terminal_ = -1;
    return;
  }
  ::close(fds[1]);
  pipe_ = fds[0];
  g_terminal.store(terminal_);
  // A bare thread with its buffer made here: a thread's first malloc or free (std::thread frees
  // its state on the thread) makes it a malloc arena of its own, a 128 MiB reservation trimmed by
  // two munmaps, which a run whose libraries say nothing never needs.
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, kStackBytes);
  const bool started = ::pthread_create(&thread_, &attr, &StderrCapture::threadMain, this) == 0;
  ::pthread_attr_destroy(&attr);
  if (!started) {
    // No thread to read the pipe: the libraries write where they did.
    ::dup2(terminal_, STDERR_FILENO);
    g_terminal.store(STDERR_FILENO);
    ::close(terminal_);
    ::close(pipe_);
    terminal_ = pipe_ = -1;
  }
}

StderrCapture::~StderrCapture() { finish(); }

void StderrCapture::finish() {
  if (finished_) return;
  finished_ = true;
  if (pipe_ < 0) return;
  std::fflush(stderr);
  // Descriptor 2 back on the terminal closes the pipe's last write end: the thread reads to the end.
  ::dup2(terminal_, STDERR_FILENO);
  g_terminal.store(STDERR_FILENO);
  ::pthread_join(thread_, nullptr);
  ::close(pipe_);
  if (inLibLine_) take("\n");
  writeOut(pending_);  // a start that never became a library line
  pending_.clear();
  if (mode_ == Mode::Summarise && !counts_.empty()) {
    std::string summary = lineOpen_ || OutputFile::progressLineOpen() ? "\n" : "";
    for (const auto& [kind, count] : counts_) summary += summaryLine(kind, count) + "\n";
    writeAll(STDERR_FILENO, summary);
  }
  ::close(terminal_);
}

void* StderrCapture::threadMain(void* self) {
  static_cast<StderrCapture*>(self)->run();
  return nullptr;
}

void StderrCapture::run() {
  for (;;) {
    const ssize_t n = ::read(pipe_, buffer_.get(), kBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    take(std::string_view(buffer_.get(), static_cast<size_t>(n)));
  }
}

void StderrCapture::writeOut(std::string_view bytes) {
  if (bytes.empty()) return;
  writeAll(terminal_, bytes);
  lineOpen_ = bytes.back() != '\n';
}

void StderrCapture::take(std::string_view bytes) {
  // Records end at '\n' or '\r'. A record is a library line when it starts as one; the CLI's own
  // records are passed on as soon as they cannot be, so the progress line is never held back.
  size_t i = 0;
  while (i < bytes.size()) {
    if (inCliLine_) {
      size_t end = i;
      while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
      const bool ended = end < bytes.size();
      writeOut(bytes.substr(i, end - i + (ended ? 1 : 0)));
      if (ended) inCliLine_ = false;
      i = end + (ended ? 1 : 0);
      continue;
    }
    if (inLibLine_) {
      const size_t end = bytes.find('\n', i);
      libLine_.append(bytes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      if (end == std::string_view::npos) return;
      i = end + 1;
      inLibLine_ = false;
      const std::string kind = kindOf(libLine_);
      if (mode_ == Mode::Verbose) {
        // Below the progress bar, which goes to the terminal itself, or an open line of the CLI's.
        if (lineOpen_ || OutputFile::progressLineOpen()) writeOut("\n");
        writeOut(libLine_ + "\n");
      } else {
        ++counts_[kind];
      }
      libLine_.clear();
      continue;
    }
    // The start of a record: classify it once enough has arrived.
    const char c = bytes[i];
    if (c == '\n' || c == '\r') {
      pending_ += c;
      writeOut(pending_);
      pending_.clear();
      ++i;
      continue;
    }
    pending_ += c;
    ++i;
    bool decided = false;
    for (std::string_view p : kPrefixes) {
      if (pending_.size() >= p.size() && std::string_view(pending_).substr(0, p.size()) == p) {
        inLibLine_ = true;
        libLine_ = pending_;
        decided = true;
        break;
      }
    }
    if (!decided && !couldBeLibraryLine(pending_)) {
      inCliLine_ = true;
      decided = true;
      writeOut(pending_);
    }
    if (decided) pending_.clear();
  }
  // A start that may still turn out a library line waits for more; a progress line cannot be one.
}

}  // namespace kotessel::cli
