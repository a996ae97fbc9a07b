#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dvfile/ClsFrameFile.h"

namespace kotessel::dvfile {
namespace {

class FrameFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dvfile_file_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::u16string Path(const char* name) const {
    const std::string p = dir_ + "/" + name;
    return std::u16string(p.begin(), p.end());
  }
  std::string dir_;
};

// Runs `child` in a process of its own (a size limit set there stays there); its exit code, or -1.
int ExitCodeInChild(const std::function<int()>& child) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(child());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FrameFileTest, MissingFileFailsWithTheWin32ErrorAndKeepsTheHeldHandle) {
  ClsFrameFile f;
  EXPECT_EQ(f.OpenForReading(Path("missing.dv").c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.OpenForProbe(Path("missing.dv").c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  ASSERT_EQ(f.OpenForWriting(Path("a.dv").c_str()), S_OK);
  ASSERT_EQ(f.Write("abc", 3), S_OK);
  EXPECT_TRUE(FAILED(f.OpenForReading(Path("missing.dv").c_str())));
  EXPECT_TRUE(f.IsOpen());
  EXPECT_EQ(f.Write("def", 3), S_OK);  // still the first file
  uint64_t size = 0;
  EXPECT_EQ(f.Size(&size), S_OK);
  EXPECT_EQ(size, 6u);
}

TEST_F(FrameFileTest, ReadsAreAbsoluteAndShortAtTheEnd) {
  ClsFrameFile w;
  ASSERT_EQ(w.OpenForWriting(Path("r.dv").c_str()), S_OK);
  ASSERT_EQ(w.Write("0123456789", 10), S_OK);
  w.Close();
  EXPECT_FALSE(w.IsOpen());

  ClsFrameFile r;
  ASSERT_EQ(r.OpenForReading(Path("r.dv").c_str()), S_OK);
  char buf[16] = {};
  DWORD got = 99;
  ASSERT_EQ(r.Seek(7), S_OK);
  ASSERT_EQ(r.Read(buf, 8, &got), S_OK);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(buf, got), "789");
  ASSERT_EQ(r.Seek(2), S_OK);
  ASSERT_EQ(r.Read(buf, 2, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "23");
  ASSERT_EQ(r.Seek(100), S_OK);
  ASSERT_EQ(r.Read(buf, 8, &got), S_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(FAILED(r.Write("x", 1)));  // opened for reading only
  EXPECT_TRUE(FAILED(r.Seek(-1)));
}

TEST_F(FrameFileTest, OpenForWritingEmptiesAnExistingFile) {
  ClsFrameFile f;
  ASSERT_EQ(f.OpenForWriting(Path("w.dv").c_str()), S_OK);
  ASSERT_EQ(f.Write("0123456789", 10), S_OK);
  ASSERT_EQ(f.OpenForWriting(Path("w.dv").c_str()), S_OK);
  uint64_t size = 1;
  ASSERT_EQ(f.Size(&size), S_OK);
  EXPECT_EQ(size, 0u);
}

TEST_F(FrameFileTest, SizesAndOffsetsBeyondFourGigabytes) {
  const uint64_t offset = 5ull << 30;  // sparse
  {
    ClsFrameFile f;
    ASSERT_EQ(f.OpenForWriting(Path("big.dv").c_str()), S_OK);
    ASSERT_EQ(f.Seek(static_cast<int64_t>(offset)), S_OK);
    ASSERT_EQ(f.Write("tail", 4), S_OK);
  }
  ClsFrameFile r;
  ASSERT_EQ(r.OpenForReading(Path("big.dv").c_str()), S_OK);
  uint64_t size = 0;
  ASSERT_EQ(r.Size(&size), S_OK);
  EXPECT_EQ(size, offset + 4);
  char buf[4] = {};
  DWORD got = 0;
  ASSERT_EQ(r.Seek(static_cast<int64_t>(offset)), S_OK);
  ASSERT_EQ(r.Read(buf, 4, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "tail");
}

TEST_F(FrameFileTest, AWriteCutShortByASizeLimitFails) {
  const std::u16string path = Path("limit.dv");
  EXPECT_EQ(ExitCodeInChild([&] {
              rlimit lim{100000, 100000};
              setrlimit(RLIMIT_FSIZE, &lim);
              std::vector<char> frame(144000, 'x');
              ClsFrameFile f;
              if (f.OpenForWriting(path.c_str()) != S_OK) return 10;
              if (f.Write(frame.data(), 80000) != S_OK) return 11;
              if (!FAILED(f.Write(frame.data(), 144000))) return 12;
              return 0;
            }),
            0);
}

// The handle's position is remembered between calls: reads and writes continue where the last
// ended, and after a write cut short (its end unknown) a seek still moves the handle.
TEST_F(FrameFileTest, SeeksLandWhereAskedAfterReadsWritesAndACutShortWrite) {
  const std::u16string path = Path("pos.dv");
  ASSERT_EQ(ExitCodeInChild([&] {
              rlimit lim{100000, RLIM_INFINITY};
              setrlimit(RLIMIT_FSIZE, &lim);
              std::signal(SIGXFSZ, SIG_IGN);
              ClsFrameFile f;
              if (f.OpenForWriting(path.c_str()) != S_OK) return 10;
              if (f.Seek(0) != S_OK || f.Write(std::vector<char>(80000, 'a').data(), 80000) != S_OK) return 11;
              if (f.Seek(80000) != S_OK || !FAILED(f.Write(std::vector<char>(40000, 'b').data(), 40000))) return 12;
              lim.rlim_cur = RLIM_INFINITY;
              setrlimit(RLIMIT_FSIZE, &lim);
              if (f.Seek(80000) != S_OK || f.Write(std::vector<char>(40000, 'c').data(), 40000) != S_OK) return 13;
              if (f.Seek(120000) != S_OK || f.Write("end", 3) != S_OK) return 14;
              return 0;
            }),
            0);

  ClsFrameFile r;
  ASSERT_EQ(r.OpenForReading(path.c_str()), S_OK);
  uint64_t size = 0;
  ASSERT_EQ(r.Size(&size), S_OK);
  EXPECT_EQ(size, 120003u);
  std::vector<char> buf(120003);
  DWORD got = 0;
  ASSERT_EQ(r.Seek(0), S_OK);
  ASSERT_EQ(r.Read(buf.data(), 79999, &got), S_OK);
  ASSERT_EQ(r.Seek(79999), S_OK);
  ASSERT_EQ(r.Read(buf.data() + 79999, 40004, &got), S_OK);
  EXPECT_EQ(got, 40004u);
  EXPECT_EQ(std::string(buf.begin() + 79998, buf.begin() + 80002), "aacc");
  EXPECT_EQ(std::string(buf.begin() + 119998, buf.end()), "ccend");
}

// A handle that cannot seek keeps failing to, even to where it stands: a FIFO opened for writing
// is refused at the first frame's seek as it always was.
TEST_F(FrameFileTest, ASeekOnAFifoFailsEvenToItsStart) {
  const std::string fifo = dir_ + "/pipe.dv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // so opening for writing does not wait
  ASSERT_GE(reader, 0);
  ClsFrameFile f;
  ASSERT_EQ(f.OpenForWriting(Path("pipe.dv").c_str()), S_OK);
  EXPECT_TRUE(FAILED(f.Seek(0)));
  EXPECT_TRUE(FAILED(f.Seek(0)));
  f.Close();
  ::close(reader);
}

}  // namespace
}  // namespace kotessel::dvfile
