// The plain-writing table (plain_writing.h), its rows of races: a lease holder,
// a name or a folder swapped while the game writes, and a new file no one else
// may open.
#include <fcntl.h>
#include <signal.h>
#include <dirent.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>
#include "prepared_folder.h"
#include "process.h"
#include "support/expected_texts.h"
#include "support/file_flags_posix.h"
#include "syscall_trace.h"
#include "plain_writing.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

// A process of this test's that holds a read lease on `path` and lets it go
// at the break signal, as a file server's delegation does; it lives until
// the row is undone.
std::string HoldLease(Place& place, const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) Fail("pipe");
  const pid_t holder = fork();
  if (holder < 0) Fail("fork");
  if (holder == 0) {
    close(ready[0]);
    sigset_t breaks;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGIO);
    sigprocmask(SIG_BLOCK, &breaks, nullptr);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1 || held != 'y') _exit(1);
    int signal = 0;
    sigwait(&breaks, &signal);
    fcntl(fd, F_SETLEASE, F_UNLCK);
    for (;;) pause();
  }
  close(ready[1]);
  place.undos.push_back([holder] {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  });
  char held = 'n';
  const bool told = read(ready[0], &held, 1) == 1;
  close(ready[0]);
  if (!told || held != 'y') return "cannot take a lease on a file here";
  return std::string();
}

// Another user's program that, each time a file named `name` in the folder
// `mine` is opened, swaps the folder for the link `decoy` beside it
// (renameat2 with RENAME_EXCHANGE) and back a second later, until the row
// is undone.
void SwapFolderOnEachOpen(Place& place, const std::string& mine, const std::string& decoy,
                          const std::string& name) {
  int ready[2];
  if (pipe(ready) != 0) Fail("pipe");
  const pid_t racer = fork();
  if (racer < 0) Fail("fork");
  if (racer == 0) {
    close(ready[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
      _exit(2);
    }
    const int events = inotify_init1(IN_CLOEXEC);
    if (events < 0 || inotify_add_watch(events, mine.c_str(), IN_OPEN) < 0) _exit(3);
    if (write(ready[1], "y", 1) != 1) _exit(4);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(events, buffer, sizeof buffer);
      if (n <= 0) _exit(5);
      bool opened = false;
      for (char* at = buffer; at < buffer + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        opened = opened || (event->len > 0 && name == event->name);
        at += sizeof(inotify_event) + event->len;
      }
      if (!opened) continue;
      syscall(SYS_renameat2, AT_FDCWD, mine.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
      // Long enough for every slowed step of a write to land in the swap.
      usleep(1000000);
      syscall(SYS_renameat2, AT_FDCWD, mine.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
    }
  }
  close(ready[1]);
  place.undos.push_back([racer] {
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
  });
  char told = 'n';
  const bool ready_ = read(ready[0], &told, 1) == 1;
  close(ready[0]);
  if (!ready_) throw std::runtime_error("the other user's program did not start");
}

// A player who runs the game with sudo in a folder another user may write:
// the other user has made the save a link into a folder of its own, and
// swaps that folder for a link to a folder of root's the moment the game
// opens the save. Root's folder holds root's private file.
std::string FolderSwappedForRoots(Place& place) {
  const std::string missing = MissingForUnprivilegedRuns();
  if (!missing.empty()) return missing;
  SetUpDataFiles(place.game);
  const std::string mine = place.Game("mine");
  fs::create_directory(mine);
  fs::rename(place.Game("GameData.config"), mine + "/GameData.config");
  Own(mine, kOtherUser);
  Own(mine + "/GameData.config", kOtherUser);
  fs::create_symlink("mine/GameData.config", place.Game("GameData.config"));
  Own(place.Game("GameData.config"), kOtherUser);
  const std::string roots = place.Synced("roots");
  fs::create_directory(roots);
  Mode(roots, 0700);
  WriteWhole(roots + "/GameData.config", "root's own\n");
  Mode(roots + "/GameData.config", 0600);
  fs::create_symlink(roots, place.Game("decoy"));
  Own(place.Game("decoy"), kOtherUser);
  Own(place.game, kOtherUser);
  SwapFolderOnEachOpen(place, mine, place.Game("decoy"), "GameData.config");
  return std::string();
}

// Root's folder holds root's file alone, still root's and private: nothing
// of another folder given away, nothing left there.
void ExpectRootsFolderUntouched(const Place& place, const Row& row) {
  const std::string roots = place.Synced("roots");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(roots)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::set<std::string>{"GameData.config"});
  struct stat info;
  ASSERT_EQ(lstat((roots + "/GameData.config").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
}

// The game's opens of `leaf` for a write in place (truncating) in the
// strace output `trace`: how many have begun (strace writes a call's
// arguments as it enters it, before a delay it injects) and how many of
// those have finished (their result written after them).
struct WritesInPlace {
  size_t begun = 0;
  size_t finished = 0;
};
WritesInPlace WritesInPlaceIn(const std::string& trace, const std::string& leaf) {
  const std::string text = ReadWhole(trace).value_or("");
  const std::string call = "\"" + leaf + "\", O_WRONLY";
  WritesInPlace seen;
  for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
    const std::string line = text.substr(at, text.find('\n', at) - at);
    if (line.find("O_TRUNC") == std::string::npos) continue;
    ++seen.begun;
    if (line.find(") = ") != std::string::npos) ++seen.finished;
  }
  return seen;
}

// A program of root's that, each time the game under strace (writing
// `trace`, each open slowed) begins to open the file at `name` for a write
// in place, puts a link to `target` of another user's in its place, and
// puts the file back (from its second name `kept`) only once that open has
// finished, until the row is undone: every such open meets the link, and
// every look at the name before it the file.
void SwapNameForALinkOnEachWriteInPlace(Place& place, const std::string& name,
                                        const std::string& kept, const std::string& target,
                                        const std::string& trace) {
  const pid_t racer = fork();
  if (racer < 0) Fail("fork");
  if (racer == 0) {
    const std::string planted = name + ".planted", again = name + ".again";
    const std::string leaf = fs::path(name).filename().string();
    for (size_t handled = 0;;) {
      WritesInPlace seen;
      while ((seen = WritesInPlaceIn(trace, leaf)).begun == handled) usleep(1000);
      if (symlink(target.c_str(), planted.c_str()) != 0 ||
          lchown(planted.c_str(), kOtherUser, kOtherUser) != 0 ||
          rename(planted.c_str(), name.c_str()) != 0) {
        _exit(6);
      }
      while (WritesInPlaceIn(trace, leaf).finished < seen.begun) usleep(1000);
      if (link(kept.c_str(), again.c_str()) != 0 || rename(again.c_str(), name.c_str()) != 0) {
        _exit(7);
      }
      handled = seen.begun;
    }
  }
  place.undos.push_back([racer] {
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
  });
}

const Row kRows[] = {
    // A save with a second name, written in place, under a read lease (a
    // file server's delegation): the write waits for the holder to let go,
    // as plain writing's open does.
    Case("LeaseOnFileWithSecondName",
         [](Place& place) {
           if (geteuid() != 0) return std::string("needs root, to take a lease on any file");
           SetUpDataFiles(place.game);
           fs::create_hard_link(place.Game("GameData.config"), place.Synced("GameData.backup"));
           return HoldLease(place, place.Game("GameData.config"));
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           EXPECT_TRUE(
               fs::equivalent(place.Game("GameData.config"), place.Synced("GameData.backup")));
         }),
    // A save written in place (it has a second name) swapped for another
    // user's link between the look and the write, in a sticky folder open
    // to all: the write never follows it, and the file it leads to stays.
    Case("NameSwappedForALinkBeforeTheWriteInPlace",
         [](Place& place) {
           const std::string missing = MissingForUnprivilegedRuns();
           if (!missing.empty()) return missing;
           if (FindProgram("strace").empty()) return std::string("needs strace");
           SetUpDataFiles(place.game);
           for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
             Own(place.Game(name), kPlayer);
           }
           fs::create_hard_link(place.Game("GameData.config"), place.Game("GameData.backup"));
           WriteWhole(place.Synced("precious"), "the player's own\n");
           Own(place.Synced("precious"), kPlayer);
           Mode(place.game, 01777);
           SwapNameForALinkOnEachWriteInPlace(place, place.Game("GameData.config"),
                                              place.Game("GameData.backup"),
                                              place.Synced("precious"), Trace(place));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(ReadWhole(place.Synced("precious")), "the player's own\n");
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
           // Both saves came to the write in place, and met the link there.
           EXPECT_GE(WritesInPlaceIn(Trace(place), "GameData.config").finished, 2u);
         })
        .AsThePlayer()
        .SavesFail()
        .SlowedAt("openat"),
    // The sudo race: a folder swapped for root's between the look and the
    // rest. Every later step works in the folder that was looked at.
    Case("SudoRaceFolderSwappedForRoots", FolderSwappedForRoots, ExpectRootsFolderUntouched),
    // ... with each step after the look slowed down, so that the swap
    // lands before any of them.
    Case("SudoRaceFolderSwappedForRootsSlowed",
         [](Place& place) {
           if (FindProgram("strace").empty()) return std::string("needs strace");
           return FolderSwappedForRoots(place);
         },
         ExpectRootsFolderUntouched)
        .SlowedAt("openat,fchown,fchmod,fsync,renameat,rename,linkat"),
};

INSTANTIATE_TEST_SUITE_P(Races, PlainWritingSucceeds, ::testing::ValuesIn(kRows),
                         RowName);

// ---- A new file is no one else's to open -------------------------------------

// Watches `folder` as `user`, whose only group is `group`: every entry that
// appears is tried, for reading, at once and again while it is there. Writes
// "seen NAME" for each entry it came upon and "opened NAME" for each it got
// a descriptor of to `report`. Runs until killed.
pid_t WatchFolder(const std::string& folder, uid_t user, gid_t group, int report) {
  const pid_t watcher = fork();
  if (watcher != 0) return watcher;
  const gid_t groups[] = {group};
  if (setgroups(1, groups) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
  const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0 || inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    _exit(3);
  }
  std::set<std::string> seen, opened;
  const auto tryOpen = [&](const std::string& name) {
    if (name == "." || name == "..") return;
    if (seen.insert(name).second) {
      const std::string line = "seen " + name + "\n";
      if (write(report, line.data(), line.size()) < 0) _exit(4);
    }
    const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    close(fd);
    if (opened.insert(name).second) {
      const std::string line = "opened " + name + "\n";
      if (write(report, line.data(), line.size()) < 0) _exit(4);
    }
  };
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    // Each new entry the moment it is told of, then every entry there.
    for (ssize_t n; (n = read(events, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0) tryOpen(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir)) tryOpen(entry->d_name);
      closedir(dir);
    }
  }
}

// A folder the player shares with another user's group, set-group-id so
// that whatever is made there is in that group. The player's save and
// record keep the player's own group, which the other user is not in
// (0640: no one else may read them). While the game writes them, each step
// after the new file is made slowed down to a fifth of a second, the other
// user tries to open every entry that appears: it never gets a descriptor.
TEST(NewFilesStayPrivate, AnotherMemberOfTheFoldersGroupNeverOpensOne) {
  const std::string missing = MissingForUnprivilegedRuns();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (FindProgram("strace").empty()) GTEST_SKIP() << "needs strace, to slow the writes down";
  Place place;
  SetUpDataFiles(place.game);
  for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
    Own(place.Game(name), kPlayer);
    Mode(place.Game(name), 0640);
  }
  ASSERT_EQ(lchown(place.game.c_str(), kPlayer, test_users::kFoldersGroup), 0);
  Mode(place.game, 02770);
  const std::string reportPath = place.Synced("watched");
  const int report = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(report, 0);
  const pid_t watcher = WatchFolder(place.game, kOtherUser, test_users::kFoldersGroup, report);
  ASSERT_GT(watcher, 0);
  close(report);
  place.undos.push_back([watcher] {
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
  });

  const std::string slowed = "fchown,fchmod,fsetxattr,fsync";
  std::vector<std::string> game = {FindProgram("strace"), "-f", "-qq", "-o", "/dev/null",
                                   "-E", NoLeakCheckUnderTrace(),
                                   "-e", "trace=" + slowed,
                                   "-e", "inject=" + slowed + ":delay_enter=200000"};
  for (const std::string& part : AsPlayer({GameForAnyUser()})) game.push_back(part);
  const int offenses = 2;
  Child child(game, place.game, SaveAndOffend(offenses), InputEnd::Closes);
  child.Pump(Clock::now() + 60s);
  const Outcome outcome = child.Wait();
  const std::string shown = Printable(outcome.out) + Printable(outcome.err);
  ASSERT_EQ(outcome.exitCode, 0) << shown;
  EXPECT_EQ(Count(outcome.out, "Game Saved.\n"), 2u) << shown;
  place.undos.back()();
  place.undos.pop_back();

  const std::string watched = ReadWhole(reportPath).value_or("");
  EXPECT_NE(watched.find(".tmp\n"), std::string::npos) << "no new file was seen:\n" << watched;
  EXPECT_EQ(watched.find("opened "), std::string::npos) << watched;
  EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kAylaSave);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(offenses));
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    struct stat info;
    ASSERT_EQ(stat(place.Game(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, kPlayer) << name;
    EXPECT_EQ(info.st_mode & 07777, 0640u) << name;
  }
}

}  // namespace
}  // namespace e2e
