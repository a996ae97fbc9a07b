#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "TempDir.h"
#include "kocom/kocom.h"

using kotest::TempDir;

namespace {

// ---- mutexes ---------------------------------------------------------------------------------

TEST(Mutex, RecursiveForOwnerAndBlocksOthers) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "owner enters again";

  DWORD otherWait = 0, otherRelease = TRUE, otherError = 0;
  std::thread([&] {
    otherWait = WaitForSingleObject(m, 50);
    otherRelease = ReleaseMutex(m);
    otherError = GetLastError();
  }).join();
  EXPECT_EQ(otherWait, WAIT_TIMEOUT);
  EXPECT_FALSE(otherRelease);
  EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));

  // Released once: still held, because it was taken twice.
  EXPECT_TRUE(ReleaseMutex(m));
  std::thread([&] { otherWait = WaitForSingleObject(m, 0); }).join();
  EXPECT_EQ(otherWait, WAIT_TIMEOUT);

  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m)) << "not owned any more";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  // A waiter blocked without a time limit gets it when the owner lets go.
  ASSERT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    if (WaitForSingleObject(m, INFINITE) == WAIT_OBJECT_0) {
      got = true;
      ReleaseMutex(m);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load());
  ReleaseMutex(m);
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_TRUE(CloseHandle(m));
}

TEST(Mutex, SerialisesThreads) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  int counter = 0;  // plain int: only the mutex protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        WaitForSingleObject(m, INFINITE);
        ++counter;
        ReleaseMutex(m);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  CloseHandle(m);
}

TEST(Mutex, InitialOwnerAbandonAndNames) {
  HANDLE m = nullptr;
  std::thread([&] { m = CreateMutexW(nullptr, TRUE, nullptr); }).join();  // owner thread ends
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "abandonment is reported once";
  ReleaseMutex(m);
  CloseHandle(m);

  HANDLE a = CreateMutexW(nullptr, FALSE, u"kocom-test-named");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateMutexW(nullptr, FALSE, u"kocom-test-named");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  DWORD r = 0;
  std::thread([&] { r = WaitForSingleObject(b, 0); }).join();
  EXPECT_EQ(r, WAIT_TIMEOUT) << "both handles name one mutex";
  ReleaseMutex(a);
  CloseHandle(a);
  CloseHandle(b);
}

// A thread-exit destructor that runs after the runtime's own per-thread bookkeeping is gone (a
// host's thread_local or static smart pointer releasing an object) can still take and give back
// a mutex; the AddressSanitizer build catches any touch of the destroyed bookkeeping.
HANDLE g_lateMutex = nullptr;
DWORD g_lateWait = 0;
struct LateUser {
  ~LateUser() {
    g_lateWait = WaitForSingleObject(g_lateMutex, 1000);
    if (g_lateWait == WAIT_OBJECT_0) ReleaseMutex(g_lateMutex);
  }
};

TEST(Mutex, UsableFromDestructorsThatOutliveTheThreadsBookkeeping) {
  g_lateMutex = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(g_lateMutex, nullptr);
  std::thread([] {
    // Built before this thread's first mutex call, so destroyed after the runtime's list.
    static thread_local LateUser late;
    (void)&late;
    WaitForSingleObject(g_lateMutex, INFINITE);
    ReleaseMutex(g_lateMutex);
  }).join();
  EXPECT_EQ(g_lateWait, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(g_lateMutex, 0), WAIT_OBJECT_0) << "given back, not left owned";
  ReleaseMutex(g_lateMutex);
  CloseHandle(g_lateMutex);
}

TEST(Handles, InvalidAndClosedHandlesAreRefused) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(m));
  int junk = 0;
  for (HANDLE h : {m, static_cast<HANDLE>(&junk), static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DWORD n = 7;
    EXPECT_FALSE(ReadFile(h, &junk, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // A mutex handle is not a file, and a file handle is not a mutex.
  m = CreateMutexW(nullptr, FALSE, nullptr);
  EXPECT_EQ(SetFilePointer(m, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(m);
}

// ---- files -----------------------------------------------------------------------------------

HANDLE openRead(const std::u16string& name) {
  return CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}
HANDLE createWrite(const std::u16string& name) {
  return CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Share modes as the platform enforces them: an open meets the claims of every open handle of
// the file, in either direction (what it does against their share modes, what they do against its).
TEST(ShareModes, OpensMeetTheClaimsOfOpenHandles) {
  TempDir dir;
  std::ofstream(dir.file("f.dv")) << "frames";
  const std::u16string name = dir.wfile("f.dv");
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  struct Side {
    DWORD access, share, disposition;
  };
  struct Case {
    const char* what;
    Side first, second;
    DWORD error;  // of the second open; 0 when it opens
  } cases[] = {
      {"reader, reader sharing reading only", {R, SR | SW, OPEN_EXISTING}, {R, SR, OPEN_EXISTING}, 0},
      {"writer, reader sharing reading only", {W, SR | SW, OPEN_EXISTING}, {R, SR, OPEN_EXISTING}, 32},
      {"writer, writer", {W, SR | SW, OPEN_EXISTING}, {W, SR | SW, CREATE_ALWAYS}, 0},
      {"reader, writer", {R, SR | SW, OPEN_EXISTING}, {W, SR | SW, CREATE_ALWAYS}, 0},
      {"reader sharing reading only, writer", {R, SR, OPEN_EXISTING}, {W, SR | SW, OPEN_EXISTING}, 32},
      {"reader sharing reading only, cutting", {R, SR, OPEN_EXISTING}, {R, SR | SW, CREATE_ALWAYS}, 32},
      {"reader sharing nothing, reader", {R, 0, OPEN_EXISTING}, {R, SR | SW, OPEN_EXISTING}, 32},
      {"writer sharing nothing, no data access", {W, 0, OPEN_EXISTING}, {0, 0, OPEN_EXISTING}, 0},
      {"no data access, reader sharing nothing", {0, 0, OPEN_EXISTING}, {R, 0, OPEN_EXISTING}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE a = CreateFileW(name.c_str(), c.first.access, c.first.share, nullptr, c.first.disposition, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    SetLastError(0);
    HANDLE b = CreateFileW(name.c_str(), c.second.access, c.second.share, nullptr, c.second.disposition, 0, nullptr);
    EXPECT_EQ(b == INVALID_HANDLE_VALUE ? GetLastError() : 0u, c.error);
    if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
    CloseHandle(a);
    std::ofstream(dir.file("f.dv")) << "frames";
  }
}

TEST(ShareModes, ARefusedCreateLeavesTheFileAndClosingReleases) {
  TempDir dir;
  std::ofstream(dir.file("f.dv")) << "frames";
  const std::u16string name = dir.wfile("f.dv");
  HANDLE reader = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(createWrite(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(std::filesystem::file_size(dir.file("f.dv")), 6u) << "not cut";
  // Another name of the same file is the same file.
  std::filesystem::create_hard_link(dir.file("f.dv"), dir.file("g.dv"));
  EXPECT_EQ(createWrite(dir.wfile("g.dv")), INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  HANDLE writer = createWrite(name);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
  EXPECT_EQ(std::filesystem::file_size(dir.file("f.dv")), 0u);
}

// Two threads opening one file at once with modes that exclude each other: one wins, never both.
TEST(ShareRace, ExcludingOpensNeverBothWin) {
  TempDir dir;
  std::ofstream(dir.file("f.dv")) << "frames";
  const std::u16string name = dir.wfile("f.dv");
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> ready{0};
    HANDLE got[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    auto open = [&](int i) {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      got[i] = i == 0 ? CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr)
                      : CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    std::thread a(open, 0), b(open, 1);
    a.join();
    b.join();
    EXPECT_EQ((got[0] != INVALID_HANDLE_VALUE) + (got[1] != INVALID_HANDLE_VALUE), 1) << "round " << round;
    for (HANDLE h : got)
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

// The helper process opening `path` ("r", "w") with `share`: its exit code and output.
kotest::MergedResult OpenElsewhere(const std::string& path, const char* access, DWORD share) {
  return kotest::RunMerged({KOTEST_HELPER, "open", path, access, std::to_string(share)});
}

// A file holding a few bytes, open for writing (shared for reading and writing) by this process.
HANDLE WrittenFile(const TempDir& dir, std::string& path) {
  path = dir.file("f.dv");
  std::ofstream(path) << "frames";
  return CreateFileW(kotest::wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// Another process using the runtime sees this one's claims, and this one sees its answer change
// once the handle is closed.
TEST(ShareModes, AnotherProcessMeetsTheClaims) {
  TempDir dir;
  std::string path;
  HANDLE writer = WrittenFile(dir, path);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const kotest::MergedResult probe = OpenElsewhere(path, "r", FILE_SHARE_READ);
  EXPECT_EQ(probe.code, 1);
  EXPECT_EQ(probe.output, "32\n");
  EXPECT_EQ(OpenElsewhere(path, "r", FILE_SHARE_READ | FILE_SHARE_WRITE).code, 0);
  CloseHandle(writer);
  HANDLE reader =
      CreateFileW(kotest::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenElsewhere(path, "r", FILE_SHARE_READ).code, 0);
  EXPECT_EQ(OpenElsewhere(path, "w", FILE_SHARE_READ | FILE_SHARE_WRITE).output, "32\n");
  CloseHandle(reader);
  EXPECT_EQ(OpenElsewhere(path, "w", FILE_SHARE_READ).code, 0);
}

// Claims go with the handle: a child started while it was open keeps none of them once it is
// closed (the descriptors close at exec, and closing gives the locks back explicitly).
TEST(ShareModes, ClaimsDoNotPassToChildren) {
  TempDir dir;
  std::string path;
  HANDLE writer = WrittenFile(dir, path);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  kotest::Child child = kotest::SpawnChild({KOTEST_HELPER, "pause"});
  ASSERT_GT(child.pid, 0);
  char ready[6] = {};
  ASSERT_EQ(::read(child.out, ready, sizeof ready), 6);
  CloseHandle(writer);
  EXPECT_EQ(OpenElsewhere(path, "r", FILE_SHARE_READ).code, 0);
  ::kill(child.pid, SIGTERM);
  kotest::WaitChild(child);
}

TEST(Files, OpenErrors) {
  TempDir dir;
  struct Case {
    const char* what;
    std::u16string name;
    DWORD access;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {"missing file", dir.wfile("absent.dv"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"missing folder", dir.wfile("nowhere/absent.dv"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"create in missing folder", dir.wfile("nowhere/new.dv"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"directory for reading", kotest::wide(dir.path()), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"directory for writing", kotest::wide(dir.path()), GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"empty name", u"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"bad disposition", dir.wfile("x"), GENERIC_READ, 99, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    HANDLE h = CreateFileW(c.name.c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path())) << "directory untouched";

  std::ofstream(dir.file("exists")) << "x";
  HANDLE h = CreateFileW(dir.wfile("exists").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

// Runs body in a child process without root's override of permissions; returns its exit code.
template <class F>
int inUnprivilegedChild(const TempDir& dir, F body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      chmod(dir.path().c_str(), 0755);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(Files, ReadOnlyFileRefusesWriting) {
  TempDir dir;
  std::string path = dir.file("ro.dv");
  std::ofstream(path) << "data";
  chmod(path.c_str(), 0444);
  std::u16string name = dir.wfile("ro.dv");
  int rc = inUnprivilegedChild(dir, [&] {
    if (createWrite(name) != INVALID_HANDLE_VALUE) return 1;
    if (GetLastError() != ERROR_ACCESS_DENIED) return 2;
    HANDLE h = openRead(name);  // reading still works
    if (h == INVALID_HANDLE_VALUE) return 3;
    char buf[8];
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr) || n != 4) return 4;
    CloseHandle(h);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::filesystem::file_size(path), 4u) << "not truncated";
}

TEST(Files, CreateWriteReadSeekAndSize) {
  TempDir dir;
  std::u16string name = dir.wfile("clip.dv");
  std::ofstream(dir.file("clip.dv")) << "old contents that must go";
  HANDLE w = createWrite(name);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "file existed";
  std::vector<unsigned char> data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(w, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
  EXPECT_EQ(n, data.size());
  EXPECT_FALSE(ReadFile(w, data.data(), 1, &n, nullptr)) << "opened for writing only";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(w);

  HANDLE r = openRead(name);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(r, &high), 300000u);
  EXPECT_EQ(high, 0u);

  LONG hi = 0;
  EXPECT_EQ(SetFilePointer(r, 144000, &hi, FILE_BEGIN), 144000u);
  std::vector<unsigned char> buf(200000);
  ASSERT_TRUE(ReadFile(r, buf.data(), 144000, &n, nullptr));
  EXPECT_EQ(n, 144000u);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, data.begin() + 144000));
  // Short read at the end is success with the count; at the end itself, zero bytes.
  ASSERT_TRUE(ReadFile(r, buf.data(), 144000, &n, nullptr));
  EXPECT_EQ(n, 300000u - 288000u);
  ASSERT_TRUE(ReadFile(r, buf.data(), 144000, &n, nullptr));
  EXPECT_EQ(n, 0u);

  EXPECT_EQ(SetFilePointer(r, -10, nullptr, FILE_END), 299990u);
  EXPECT_EQ(SetFilePointer(r, 5, nullptr, FILE_CURRENT), 299995u);
  EXPECT_EQ(SetFilePointer(r, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(r, 0, nullptr, FILE_CURRENT), 299995u) << "failed seek leaves the position";
  // Past the end and beyond 4 GiB through the high word: allowed, as on the platform.
  hi = 1;
  EXPECT_EQ(SetFilePointer(r, 16, &hi, FILE_BEGIN), 16u);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  hi = -1;
  EXPECT_EQ(SetFilePointer(r, -1, &hi, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  CloseHandle(r);

  // CREATE_ALWAYS on an existing file truncates it.
  w = createWrite(name);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(w, nullptr), 0u);
  CloseHandle(w);

  // On an existing empty file it is left empty and, as truncation would, takes a new
  // modification time.
  const std::string narrow(name.begin(), name.end());
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, narrow.c_str(), past, 0), 0);
  w = createWrite(name);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(w, nullptr), 0u);
  CloseHandle(w);
  struct stat st;
  ASSERT_EQ(stat(narrow.c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

TEST(Files, FileSizeLimitFailsTheWriteWithoutKillingTheProcess) {
  TempDir dir;
  std::u16string name = dir.wfile("big.dv");
  pid_t pid = fork();
  if (pid == 0) {
    rlimit lim{200000, 200000};
    setrlimit(RLIMIT_FSIZE, &lim);
    HANDLE h = createWrite(name);
    if (h == INVALID_HANDLE_VALUE) _exit(1);
    std::vector<char> frame(144000, 'x');
    DWORD n = 0;
    if (!WriteFile(h, frame.data(), 144000, &n, nullptr) || n != 144000) _exit(2);
    if (WriteFile(h, frame.data(), 144000, &n, nullptr)) _exit(3);
    if (GetLastError() != ERROR_FILE_TOO_LARGE) _exit(4);
    if (n != 200000 - 144000) _exit(5);  // the part that fitted is reported
    CloseHandle(h);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Files, FullDiskIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  HANDLE h =
      CreateFileW(u"/dev/full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char block[512] = {};
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(h, block, sizeof block, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
}

// ---- locale, paths, strings -----------------------------------------------------------------

TEST(ThreadLocale, PerThreadWithEnglishDefault) {
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  EXPECT_TRUE(SetThreadLocale(LOCALE_SYSTEM_DEFAULT));
  LCID other = 0;
  std::thread([&] { other = GetThreadLocale(); }).join();
  EXPECT_EQ(other, 0x0409u);
  EXPECT_EQ(GetThreadLocale(), static_cast<LCID>(LOCALE_SYSTEM_DEFAULT));
  EXPECT_TRUE(SetThreadLocale(0x0409));
}

TEST(SplitPath, Table) {
  struct Case {
    const char16_t* path;
    const char16_t *drive, *dir, *fname, *ext;
  } cases[] = {
      {u"/media/clips/take1.dv", u"", u"/media/clips/", u"take1", u".dv"},
      {u"C:\\Clips\\take.1.DV", u"C:", u"\\Clips\\", u"take.1", u".DV"},
      {u"relative\\mixed/name", u"", u"relative\\mixed/", u"name", u""},
      {u"/dotted.dir/noext", u"", u"/dotted.dir/", u"noext", u""},
      {u"take.", u"", u"", u"take", u"."},
      {u"", u"", u"", u"", u""},
      {u"/only/dir/", u"", u"/only/dir/", u"", u""},
      {u"ab:c.dv", u"", u"", u"ab:c", u".dv"},  // a colon after the second place is no drive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + lstrlenW(c.path)));
    WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _wsplitpath(c.path, drive, dir, fname, ext);
    EXPECT_EQ(std::u16string(drive), c.drive);
    EXPECT_EQ(std::u16string(dir), c.dir);
    EXPECT_EQ(std::u16string(fname), c.fname);
    EXPECT_EQ(std::u16string(ext), c.ext);
  }
  WCHAR ext[_MAX_EXT];
  _wsplitpath(u"/x/y.dif", nullptr, nullptr, nullptr, ext);  // outputs may be null
  EXPECT_EQ(std::u16string(ext), u".dif");
  std::u16string longName(400, u'n');
  WCHAR fname[_MAX_FNAME];
  _wsplitpath(longName.c_str(), nullptr, nullptr, fname, nullptr);
  EXPECT_EQ(lstrlenW(fname), _MAX_FNAME - 1) << "cut to the buffer, not past it";
}

TEST(Strings, Compare) {
  EXPECT_EQ(StrCmpW(u".dv", u".dv"), 0);
  EXPECT_LT(StrCmpW(u".DV", u".dv"), 0);
  EXPECT_GT(StrCmpW(u"b", u"ab"), 0);
  EXPECT_LT(StrCmpW(u"ab", u"abc"), 0);
  EXPECT_EQ(StrCmpIW(u".DV", u".dv"), 0);
  EXPECT_EQ(StrCmpIW(u"\u00c9t\u00c9", u"\u00e9t\u00e9"), 0);
  EXPECT_NE(StrCmpIW(u".dv", u".dif"), 0);
  EXPECT_EQ(lstrlenW(u"KoTessel"), 8);
  EXPECT_EQ(lstrlenW(nullptr), 0);
}

// ---- error information -------------------------------------------------------------------------

kocom::ComPtr<IErrorInfo> makeError(const char16_t* text) {
  kocom::ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(text));
  create->SetSource(const_cast<LPOLESTR>(u"KoTessel.Tessel.1"));
  create->SetGUID(IID_IDispatch);
  return create.try_query<IErrorInfo>();
}

TEST(ErrorInfo, PerThreadAndHandedOverOnce) {
  ASSERT_EQ(SetErrorInfo(0, makeError(u"main").get()), S_OK);
  std::thread([] {
    kocom::ComPtr<IErrorInfo> none;
    EXPECT_EQ(GetErrorInfo(0, none.put()), S_FALSE) << "another thread sees nothing";
    EXPECT_FALSE(none);
    SetErrorInfo(0, makeError(u"worker").get());
  }).join();

  kocom::ComPtr<IErrorInfo> got;
  ASSERT_EQ(GetErrorInfo(0, got.put()), S_OK);
  kocom::BStr text, source;
  got->GetDescription(text.put());
  got->GetSource(source.put());
  EXPECT_EQ(text.str(), u"main");
  EXPECT_EQ(source.str(), u"KoTessel.Tessel.1");
  GUID g{};
  got->GetGUID(&g);
  EXPECT_EQ(g, IID_IDispatch);
  kocom::BStr help;
  EXPECT_EQ(got->GetHelpFile(help.put()), S_OK);
  EXPECT_EQ(help.get(), nullptr);

  kocom::ComPtr<IErrorInfo> again;
  EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE) << "GetErrorInfo clears the slot";
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
  EXPECT_EQ(CreateErrorInfo(nullptr), E_POINTER);

  // The object answers both interfaces and the same identity.
  kocom::ComPtr<ICreateErrorInfo> create = got.try_query<ICreateErrorInfo>();
  ASSERT_TRUE(create);
  EXPECT_EQ(create.try_query<IUnknown>().get(), got.try_query<IUnknown>().get());
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(got->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  SetErrorInfo(0, got.get());
  SetErrorInfo(0, nullptr);  // clearing
  EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
}

TEST(ComInit, CountedPerThread) {
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << "fully uninitialised";
    CoUninitialize();
  }).join();
}

}  // namespace
