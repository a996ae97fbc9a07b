// One output of a command, written so that a user's file is never lost: the path is checked
// before anything is opened for writing, a regular file is written under a temporary name in the
// destination folder and renamed over the final name only when complete, and a stream (`-`, a
// FIFO, a character device) is written straight and never renamed or removed.
//
//   OutputFile out(path, inputs, overwrite);  // refuses a bad output, opens nothing
//   ... open the inputs ...
//   int fd = out.open();                      // the temporary, or the stream
//   ... write to fd, or let a writer that opens by name use out.writerPath() and call
//   out.relay() after each of its writes ...
//   out.commit();                             // renamed into place; the destructor cleans up
//
// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every temporary still open, end the progress line and
// exit with 128 + the signal (installSignalHandlers, once, at start-up).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kotessel::cli {

class OutputFile {
 public:
  enum class Kind { File, Stream };

  // Throws std::runtime_error naming `path` when it is one of `inputs` (same file after following
  // symbolic links, hard links too; "-" as an input is standard input), when it exists and
  // `overwrite` is false, when it is a directory or another kind of file no output can be, or
  // when it is a stream and `streamable` is false.
  OutputFile(std::string path, const std::vector<std::string>& inputs, bool overwrite, bool streamable = true);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  Kind kind() const { return kind_; }
  bool isStream() const { return kind_ == Kind::Stream; }
  // As the user named it, for messages.
  const std::string& path() const { return path_; }

  // Creates the temporary (exclusively, beside the final name) or opens the stream; returns the
  // descriptor to write to, owned by this object. Throws naming the path.
  int open();
  // Writes all of `data` to the descriptor open() gives (opening it when needed); throws naming
  // the path.
  void write(const char* data, size_t size);
  // A name for a writer that opens its file itself and may seek (the server): the temporary, or
  // for a stream a scratch file whose completed bytes relay() passes on. Opens when needed.
  std::string writerPath();
  // Passes what a writer wrote through writerPath() on to a stream and frees it; a no-op for a
  // regular file. Call it after each write the writer completes.
  void relay();
  // Tells the file system the size the temporary will reach, so its blocks are set aside in one
  // go instead of write by write (a quarter less time writing a long copy on ext4). Only a hint:
  // it fails silently, the file's size stays what is written, and commit() gives back what was
  // set aside and not written. Nothing for a stream.
  void reserve(off_t bytes);
  // Closes and renames the temporary over the final name (never over a file that appeared
  // meanwhile, unless overwriting); for a stream, flushes what is left. Throws naming the path.
  void commit();

  static void installSignalHandlers();
  // Writes progress text straight to the terminal (past the capture's pipe) and notes whether it
  // leaves the line open, so a signal's handler ends the line there, after the last bar: no bar is
  // drawn once the handler has begun.
  static void showProgress(const std::string& text, bool lineOpen);
  static bool progressLineOpen();

 private:
  void closeFd();
  void discard();

  std::string path_;   // as given
  std::string final_;  // the file renamed over: `path_`, or the target of a symbolic link
  std::string temp_;   // our temporary while it exists
  Kind kind_ = Kind::File;
  bool overwrite_ = false;
  bool exists_ = false;  // the final name held a file when checked
  mode_t existingMode_ = 0;
  int fd_ = -1;
  bool ownsFd_ = true;  // false for standard output
  dev_t tempDev_ = 0;
  ino_t tempIno_ = 0;
  int slot_ = -1;     // in the signal handler's table
  int scratch_ = -1;  // memory file behind writerPath() for a stream
  off_t relayed_ = 0;
  std::vector<char> relayBuffer_;
  off_t reserved_ = 0;
  bool committed_ = false;
};

}  // namespace kotessel::cli
