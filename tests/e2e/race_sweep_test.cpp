// The race sweep: one write of a data file by the real game (a "/save" of a
// loaded game, or the record written after a line with a banned word), run
// under a tracer of this test's that stops the game at each system call it
// enters. At one such boundary the tracer makes one change another program
// could make to the file at that moment, then lets the call go on. What is
// left in the folders is then compared with a twin set-up where the same
// change is made and the same bytes are written as a plain
// open(O_TRUNC)-write-close would write them: the change first when the
// game's rename had not yet begun, the plain write first once it had (the
// rename is the moment the game's write takes effect, as the truncating open
// is a plain write's). Every boundary of the write is swept, for every
// change. The boundaries where a change is known to be lost are named below
// with their reason; a loss anywhere else fails, and so does a named loss
// that no longer happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plain_writing.h"
#include "prepared_folder.h"
#include "process.h"
#include "support/access_list_posix.h"
#include "support/checksum.h"
#include "support/test_users.h"
#include "syscall_trace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

// ---- The write swept ----------------------------------------------------

struct Write {
  const char* name;
  const char* file;  // the data file it writes
  // What the player types after loading the game ("3" at the menu); the
  // write begins once the game has read the last line.
  const char* line;
};

const Write kWrites[] = {
    {"Save", "GameData.config", "/save"},
    {"OffenseRecord", "34fsosc.config", "shit"},
};

// ---- The folders of one case ----------------------------------------------

// A case's folders are a Place's: `game` is where the game runs, `synced`
// where the changes put files of their own (a link's target, a look-alike's
// second name, the renamed file).

// The three data files as the set-up wrote them in `from`, copied into a
// case's folder.
void CopyDataFiles(const std::string& from, const Place& place) {
  for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
    CopyFile(from + "/" + name, place.Game(name));
  }
}

// ---- The changes another program makes ------------------------------------

// An access list with only the owner, group, mask and others entries: the
// named entry taken out, as setfacl -x leaves it (the system then keeps
// only the mode bits, the group's from the mask).
std::string AccessListWithoutNamedEntry() {
  std::string bytes;
  auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
  };
  put(2, 4);
  const uint32_t unset = 0xffffffff;
  const uint32_t entries[][3] = {
      {0x01, 6, unset}, {0x04, 4, unset}, {0x10, 4, unset}, {0x20, 4, unset}};
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(entry[2], 4);
  }
  return bytes;
}

void SetAccessList(const std::string& path, const std::string& list) {
  if (setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
    Fail("setxattr system.posix_acl_access " + path);
  }
}

struct Change {
  const char* name;
  // Why the change cannot be made here, or empty.
  std::function<std::string()> missing;
  // What the file is given before the write (both set-ups), if anything.
  std::function<void(const Place&, const std::string& path)> prepare;
  // The change itself, made to the file at `path` in `place`.
  std::function<void(const Place&, const std::string& path)> make;
};

std::string Nothing() { return std::string(); }

// Whether the temporary folder's file system keeps access lists.
std::string MissingAccessLists() {
  TempFolder probe;
  const std::string file = probe / "probe";
  WriteWhole(file, "");
  const std::string list = support::AccessListForNobody();
  if (setxattr(file.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
    return "the temporary folder's file system keeps no access lists";
  }
  return std::string();
}

std::string MissingUserAttributes() {
  TempFolder probe;
  const std::string file = probe / "probe";
  WriteWhole(file, "");
  if (setxattr(file.c_str(), "user.probe", "x", 1, 0) != 0) {
    return "the temporary folder's file system keeps no user attributes";
  }
  return std::string();
}

void Put(const std::string& path, const std::string& bytes) {
  WriteWhole(path, bytes);
  Mode(path, 0644);
}

// A name put over the file's: made beside it as `swap`, then renamed over
// it in one step, as an editor or a racer swaps names.
void Swap(const Place& place, const std::string& path) {
  if (rename(place.Game("swap").c_str(), path.c_str()) != 0) Fail("rename over " + path);
}

const Change kChanges[] = {
    {"MadePrivate", Nothing, nullptr,
     [](const Place&, const std::string& path) { Mode(path, 0600); }},
    {"GivenToAnotherUser",
     [] {
       return geteuid() == 0 ? std::string()
                             : std::string("needs root, to give a file to another user");
     },
     nullptr,
     [](const Place&, const std::string& path) {
       if (chown(path.c_str(), test_users::kOtherUser, test_users::kOtherUser) != 0)
         Fail("chown " + path);
     }},
    {"AccessEntryAdded", MissingAccessLists, nullptr,
     [](const Place&, const std::string& path) {
       SetAccessList(path, support::AccessListForNobody());
     }},
    {"AccessEntryRemoved", MissingAccessLists,
     [](const Place&, const std::string& path) {
       SetAccessList(path, support::AccessListForNobody());
     },
     [](const Place&, const std::string& path) {
       SetAccessList(path, AccessListWithoutNamedEntry());
     }},
    {"AttributeAdded", MissingUserAttributes, nullptr,
     [](const Place&, const std::string& path) {
       if (setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0) Fail("setxattr " + path);
     }},
    {"SecondNameMade", Nothing, nullptr,
     [](const Place& place, const std::string& path) {
       if (link(path.c_str(), place.Synced("second").c_str()) != 0) Fail("link " + path);
     }},
    {"SwappedForALink", Nothing, nullptr,
     [](const Place& place, const std::string& path) {
       Put(place.Synced("target"), "another file\n");
       if (symlink("../synced/target", place.Game("swap").c_str()) != 0) Fail("symlink");
       Swap(place, path);
     }},
    {"SwappedForALinkedLookAlike", Nothing, nullptr,
     [](const Place& place, const std::string& path) {
       CopyFile(path, place.Synced("look-alike"));
       if (link(place.Synced("look-alike").c_str(), place.Game("swap").c_str()) != 0) Fail("link");
       Swap(place, path);
     }},
    {"SwappedForALookAlike", Nothing, nullptr,
     [](const Place& place, const std::string& path) {
       CopyFile(path, place.Game("swap"));
       Swap(place, path);
     }},
    {"RenamedAway", Nothing, nullptr,
     [](const Place& place, const std::string& path) {
       if (rename(path.c_str(), place.Synced("away").c_str()) != 0) Fail("rename " + path);
     }},
};

// ---- What is left ----------------------------------------------------------

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  for (unsigned char c : bytes) {
    shown += digits[c >> 4];
    shown += digits[c & 15];
  }
  return shown;
}

// Everything the system shows of both folders, one entry a line, with the
// files that share an inode marked alike (#1, #2, ... in order of finding).
std::string WhatIsLeft(const Place& place) {
  std::ostringstream shown;
  std::map<ino_t, int> inodes;
  for (const std::string& folder : {place.game, place.synced}) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = folder + "/" + name;
      shown << fs::path(folder).filename().string() << "/" << name << ": ";
      struct stat info;
      if (lstat(path.c_str(), &info) != 0) Fail("lstat " + path);
      if (S_ISLNK(info.st_mode)) {
        shown << "link to " << fs::read_symlink(path).string() << "\n";
        continue;
      }
      if (!S_ISREG(info.st_mode)) {
        shown << "type " << std::oct << (info.st_mode & S_IFMT) << std::dec << "\n";
        continue;
      }
      const int id = inodes.emplace(info.st_ino, static_cast<int>(inodes.size()) + 1).first->second;
      shown << "file #" << id << " mode " << std::oct << (info.st_mode & 07777) << std::dec
            << " owner " << info.st_uid << ":" << info.st_gid << " links " << info.st_nlink;
      char list[4096];
      const ssize_t length = llistxattr(path.c_str(), list, sizeof list);
      if (length < 0) Fail("llistxattr " + path);
      std::vector<std::string> attributes;
      for (const char* at = list; at < list + length; at += std::strlen(at) + 1)
        attributes.emplace_back(at);
      std::sort(attributes.begin(), attributes.end());
      for (const std::string& attribute : attributes) {
        char value[4096];
        const ssize_t size = lgetxattr(path.c_str(), attribute.c_str(), value, sizeof value);
        if (size < 0) Fail("lgetxattr " + path);
        shown << " " << attribute << "=" << Hex(std::string(value, static_cast<size_t>(size)));
      }
      const std::string bytes = ReadWhole(path).value_or("");
      if (bytes.size() <= 200) {
        shown << " bytes \"" << Printable(bytes) << "\"\n";
      } else {
        shown << " " << bytes.size() << " bytes, checksum " << Fnv1a(bytes) << "\n";
      }
    }
  }
  return shown.str();
}

// ---- The tracer -------------------------------------------------------------

std::string CallName(long number) {
  static const std::map<long, const char*> names = {
      {SYS_read, "read"},
      {SYS_write, "write"},
      {SYS_openat, "openat"},
      {SYS_close, "close"},
      {SYS_newfstatat, "newfstatat"},
      {SYS_fstat, "fstat"},
      {SYS_statx, "statx"},
      {SYS_faccessat2, "faccessat2"},
      {SYS_ioctl, "ioctl"},
      {SYS_flistxattr, "flistxattr"},
      {SYS_fgetxattr, "fgetxattr"},
      {SYS_fsetxattr, "fsetxattr"},
      {SYS_fremovexattr, "fremovexattr"},
      {SYS_fchown, "fchown"},
      {SYS_fchmod, "fchmod"},
      {SYS_fsync, "fsync"},
      {SYS_fdatasync, "fdatasync"},
      {SYS_renameat, "renameat"},
      {SYS_renameat2, "renameat2"},
      {SYS_linkat, "linkat"},
      {SYS_unlinkat, "unlinkat"},
      {SYS_pread64, "pread64"},
      {SYS_pwrite64, "pwrite64"},
      {SYS_fstatfs, "fstatfs"},
      {SYS_ftruncate, "ftruncate"},
      {SYS_fcntl, "fcntl"},
      {SYS_lseek, "lseek"},
      {SYS_readlinkat, "readlinkat"},
      {SYS_getdents64, "getdents64"},
      {SYS_getpid, "getpid"},
      {SYS_clock_nanosleep, "clock_nanosleep"},
      {SYS_exit_group, "exit_group"},
  };
  const auto found = names.find(number);
  return found != names.end() ? found->second : "call " + std::to_string(number);
}

struct TracedRun {
  std::string why;                 // why the game could not be traced here, or empty
  std::vector<std::string> calls;  // the calls entered from the write's start to the next read
  std::string out;                 // what the game wrote
  int exitCode = -1;
};

// Kills the traced game when the deadline passes first, so that no wait of
// the tracer's can last for ever. The game is named by a descriptor of its
// own (a pidfd), so that a number the system has given to another process
// since is never signalled.
class Deadline {
 public:
  // Takes `pidfd` over.
  Deadline(int pidfd, std::chrono::seconds limit)
      : pidfd_(pidfd), thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return over_; })) {
            syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    done_.notify_one();
    thread_.join();
    close(pidfd_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  const int pidfd_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread thread_;
};

// Runs the game in `place` on the input "3" (load the game) and then
// `write.line`, each line given only once the game waits for input. When
// `changeAt` is a boundary (counted from the first call the game enters
// after reading that line), `change` is made there, before that call runs.
TracedRun RunTraced(const Place& place, const Write& write, long changeAt,
                    const std::function<void()>& change) {
  const std::vector<std::string> lines = {"3", write.line};
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) Fail("pipe");
  const std::string outPath = place.root + "/out";
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) Fail("open " + outPath);
  const std::string game = GamePath();
  static std::string noLeakCheck = NoLeakCheckUnderTrace();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    if (dup2(input[0], 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
        chdir(place.game.c_str()) != 0)
      _exit(98);
    putenv(noLeakCheck.data());
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(99);
    raise(SIGSTOP);
    execl(game.c_str(), game.c_str(), static_cast<char*>(nullptr));
    _exit(97);
  }
  close(input[0]);
  close(out);
  int feed = input[1];
  TracedRun run;
  bool reaped = false;
  try {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) Fail("pidfd_open");
    Deadline deadline(pidfd, 30s);
    size_t next = 0;
    bool armed = false, counting = false, done = false;
    long entered = -1;  // the call last entered
    int status = 0;
    bool first = true;
    for (;;) {
      if (waitpid(pid, &status, 0) != pid) Fail("waitpid");
      if (WIFEXITED(status) || WIFSIGNALED(status)) break;
      int pass = 0;
      if (first) {
        first = false;
        if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) !=
            0) {
          Fail("PTRACE_SETOPTIONS");
        }
      } else if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
        __ptrace_syscall_info info;
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
          Fail("PTRACE_GET_SYSCALL_INFO");
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
          const long number = static_cast<long>(info.entry.nr);
          entered = number;
          if (number == SYS_read && info.entry.args[0] == 0) {
            if (counting) {
              counting = false;
              done = true;
            }
            int waiting = 0;
            if (feed >= 0 && ioctl(feed, FIONREAD, &waiting) == 0 && waiting == 0) {
              if (next < lines.size()) {
                const std::string line = lines[next] + "\n";
                if (::write(feed, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                  Fail("write");
                armed = ++next == lines.size();
              } else {
                close(feed);
                feed = -1;
              }
            }
          } else if (counting) {
            if (static_cast<long>(run.calls.size()) == changeAt) change();
            run.calls.push_back(CallName(number));
          }
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && armed && !done && entered == SYS_read) {
          armed = false;
          counting = true;
        }
      } else if (WSTOPSIG(status) != SIGTRAP) {
        pass = WSTOPSIG(status);
      }
      ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
    }
    reaped = true;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 99)
      run.why = "cannot trace a child process here";
  } catch (...) {
    // A step of the tracer's failed: the game, stopped, is ended with it.
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (feed >= 0) close(feed);
    throw;
  }
  if (feed >= 0) close(feed);
  run.out = ReadWhole(outPath).value_or("");
  return run;
}

// What a plain write leaves: the file at `path` opened as fopen(path, "w")
// opens it, and `bytes` written.
void PlainWrite(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail("open " + path);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    Fail("write " + path);
  if (close(fd) != 0) Fail("close " + path);
}

// ---- The boundaries where a change is known to be lost ---------------------

// Named by the call the boundary comes before, counted back from the rename
// ("renameat" is the rename's own boundary, "close-1" the one before it),
// so that a boundary keeps its name when calls are added earlier in the
// write. Every change of `changes` is lost at every boundary of
// `boundaries`, for both writes.
struct KnownLoss {
  std::vector<std::string> changes;
  std::vector<std::string> boundaries;
  const char* reason;
};

const std::vector<KnownLoss> kKnownLosses = {
    {{"MadePrivate", "GivenToAnotherUser", "AccessEntryAdded", "AccessEntryRemoved",
      "AttributeAdded", "SecondNameMade", "SwappedForALink", "SwappedForALinkedLookAlike"},
     {"renameat"},
     "the rename's own boundary, after the last look's final reading of the name: the rename puts "
     "the new file, made like the file the look saw, over whatever the name holds, so a change to "
     "the "
     "old file goes with it, a second name keeps the old bytes, and a link or a look-alike put at "
     "the "
     "name is replaced"},
};

const char* KnownLossAt(const std::string& change, const std::string& boundary) {
  for (const KnownLoss& loss : kKnownLosses) {
    if (std::find(loss.changes.begin(), loss.changes.end(), change) != loss.changes.end() &&
        std::find(loss.boundaries.begin(), loss.boundaries.end(), boundary) !=
            loss.boundaries.end()) {
      return loss.reason;
    }
  }
  return nullptr;
}

std::string BoundaryName(const std::vector<std::string>& calls, size_t at, size_t rename) {
  if (at > rename) return calls[at] + "+" + std::to_string(at - rename);
  if (at == rename) return calls[at];
  return calls[at] + "-" + std::to_string(rename - at);
}

// ---- The table ---------------------------------------------------------------

using Sweep = std::tuple<size_t, size_t>;  // a write of kWrites, a change of kChanges

class RaceSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(RaceSweep, EveryBoundaryKeepsTheChangeAsAPlainWriteWould) {
  const Write& write = kWrites[std::get<0>(GetParam())];
  const Change& change = kChanges[std::get<1>(GetParam())];
  const std::string missing = change.missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  umask(022);
  TempFolder dataFiles;
  SetUpDataFiles(dataFiles.Path());

  const auto setUp = [&](const Place& place) {
    CopyDataFiles(dataFiles.Path(), place);
    if (change.prepare) change.prepare(place, place.Game(write.file));
  };

  // Once with no change: the boundaries, and the bytes the write leaves.
  std::vector<std::string> calls;
  std::string bytes;
  {
    Place place;
    setUp(place);
    const TracedRun run = RunTraced(place, write, -1, nullptr);
    if (!run.why.empty()) GTEST_SKIP() << run.why;
    ASSERT_EQ(run.exitCode, 0) << Printable(run.out);
    calls = run.calls;
    bytes = ReadWhole(place.Game(write.file)).value_or("");
    Place twin;
    setUp(twin);
    PlainWrite(twin.Game(write.file), bytes);
    ASSERT_EQ(WhatIsLeft(place), WhatIsLeft(twin)) << "the write with no change made";
  }
  // The rename that replaces the file is the write's last (an earlier one
  // renames the file onto itself, to ask whether the folder lets it go).
  const auto rename = std::find(calls.rbegin(), calls.rend(), "renameat");
  ASSERT_NE(rename, calls.rend()) << "the write replaced no file";
  const size_t renameAt = static_cast<size_t>(calls.rend() - rename) - 1;
  // The write ends where the calls after its rename (the folder's sync and
  // closing) end.
  size_t end = renameAt + 1;
  while (end < calls.size() && (calls[end] == "fsync" || calls[end] == "close")) ++end;

  int kept = 0, lostAsKnown = 0;
  std::vector<std::string> unexpected, boundaries;
  for (size_t at = 0; at <= end; ++at) {
    const std::string boundary = at < calls.size() ? BoundaryName(calls, at, renameAt) : "end";
    boundaries.push_back(boundary);
    Place place;
    setUp(place);
    const std::string path = place.Game(write.file);
    const TracedRun run =
        RunTraced(place, write, static_cast<long>(at), [&] { change.make(place, path); });
    Place twin;
    setUp(twin);
    if (at <= renameAt) {
      change.make(twin, twin.Game(write.file));
      PlainWrite(twin.Game(write.file), bytes);
    } else {
      PlainWrite(twin.Game(write.file), bytes);
      change.make(twin, twin.Game(write.file));
    }
    const std::string left = WhatIsLeft(place), expected = WhatIsLeft(twin);
    const bool same = left == expected && run.exitCode == 0 &&
                      (std::string(write.file) != "GameData.config" ||
                       run.out.find("Game Saved.\n") != std::string::npos);
    const char* const known = KnownLossAt(change.name, boundary);
    if (same && !known) {
      ++kept;
    } else if (!same && known) {
      ++lostAsKnown;
    } else if (same) {
      unexpected.push_back("at " + boundary + " (boundary " + std::to_string(at) +
                           "): kept, though named as lost (" + known + ")");
    } else {
      unexpected.push_back("at " + boundary + " (boundary " + std::to_string(at) + "): left\n" +
                           left + "where a plain write leaves\n" + expected + "game exit " +
                           std::to_string(run.exitCode) + ", output " + Printable(run.out));
    }
  }
  std::cout << write.name << " x " << change.name << ": " << end + 1 << " boundaries, " << kept
            << " kept, " << lostAsKnown << " lost as named\n";
  for (const std::string& what : unexpected)
    ADD_FAILURE() << write.name << " x " << change.name << " " << what;
  // A loss named at a boundary the write no longer has names nothing.
  for (const KnownLoss& loss : kKnownLosses) {
    if (std::find(loss.changes.begin(), loss.changes.end(), change.name) == loss.changes.end())
      continue;
    for (const std::string& boundary : loss.boundaries) {
      EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), boundary), boundaries.end())
          << "a loss is named at " << boundary << ", which the write no longer has";
    }
  }
}

std::string SweepName(const ::testing::TestParamInfo<Sweep>& info) {
  return std::string(kWrites[std::get<0>(info.param)].name) + "_" +
         kChanges[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Boundaries, RaceSweep,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kWrites)),
                                            ::testing::Range<size_t>(0, std::size(kChanges))),
                         SweepName);

}  // namespace
}  // namespace e2e
