// The plain-writing table (plain_writing.h), its rows of names and links: links
// followed to where they lead, a second hard name, long names, a device or a
// named pipe at the name, links that must not be followed.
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

// The data files set up in `synced` and linked from the game's folder.
void LinkFromSynced(const Place& place, bool relative) {
  SetUpDataFiles(place.synced);
  for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
    const std::string target = relative ? std::string("../synced/") + name : place.Synced(name);
    fs::create_symlink(target, place.Game(name));
  }
}

// Links from a game folder that takes no new entries, to the player's own
// files in the synced folder, which takes new entries only when it is the
// player's own too. Relative links there, absolute ones otherwise.
std::string LinksInReadOnlyFolder(Place& place, bool syncedIsThePlayers) {
  const std::string missing = MissingForUnprivilegedRuns();
  if (!missing.empty()) return missing;
  LinkFromSynced(place, syncedIsThePlayers);
  for (const auto& entry : fs::directory_iterator(place.synced)) Own(entry.path(), kPlayer);
  if (syncedIsThePlayers) {
    Own(place.synced, kPlayer);
  } else {
    Mode(place.synced, 0555);
  }
  Mode(place.game, 0555);
  return std::string();
}

// The links still links, the files they lead to written.
void ExpectLinkedAndWritten(const Place& place, const Row& row) {
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    EXPECT_TRUE(fs::is_symlink(place.Game(name))) << name << " is no longer a link";
  }
  EXPECT_EQ(ReadWhole(place.Synced("GameData.config")), kAylaSave);
  EXPECT_EQ(ReadWhole(place.Synced("34fsosc.config")), RecordAfter(row.offenses));
}

// A reader that keeps a named pipe open and copies what comes through it
// into `copy`, until the row is undone.
void ReadPipeInto(Place& place, const std::string& pipePath, const std::string& copy) {
  const int fd = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail("open the pipe");
  const pid_t reader = fork();
  if (reader < 0) Fail("fork");
  if (reader == 0) {
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0 && write(out, buffer, static_cast<size_t>(n)) != n) _exit(1);
      if (n <= 0) usleep(1000);
    }
  }
  close(fd);
  place.undos.push_back([reader] {
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
  });
}

// A name of `length` bytes in the synced folder, linked to from the game's
// folder as the save and the record.
std::string LinksToLongNames(Place& place, size_t length) {
  SetUpDataFiles(place.game);
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    std::string target = place.Synced(std::string(name));
    target += std::string(length - std::strlen(name), 'x');
    fs::rename(place.Game(name), target);
    fs::create_symlink(target, place.Game(name));
    place.noted.push_back(target);
  }
  return std::string();
}

// What plain writing does to a save that is a named pipe with a reader:
// every write goes through it whole, and it stays a pipe.
void ExpectPipedSaves(const Place& place, const Row& row) {
  struct stat info;
  ASSERT_EQ(lstat(place.Game("GameData.config").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // Character creation's save, then the two "/save"s.
  const std::string copied = ReadWhole(place.Synced("copied")).value_or("");
  EXPECT_EQ(Count(copied, kAylaSave), 2u) << Printable(copied);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
}

// A relative link of `length` bytes, "./" over and over before `target`.
std::string PaddedLink(const std::string& target, size_t length) {
  std::string link;
  while (link.size() + target.size() < length) link += "./";
  return link + target;
}

// A named pipe kept full by another writer, which a reader empties only
// every twentieth of a second, copying what comes through into `copy`: a
// write finds no room most of the time, and plain writing's waits for it.
void PipeKeptFull(Place& place, const std::string& pipePath, const std::string& copy) {
  const int in = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) Fail("open the pipe");
  fcntl(in, F_SETPIPE_SZ, 4096);
  const int out = open(pipePath.c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0) Fail("open the pipe for writing");
  const pid_t reader = fork();
  if (reader < 0) Fail("fork");
  if (reader == 0) {
    close(out);
    const int kept = open(copy.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    char buffer[4096];
    for (;;) {
      usleep(50000);
      for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
        if (write(kept, buffer, static_cast<size_t>(n)) != n) _exit(1);
      }
    }
  }
  const pid_t filler = fork();
  if (filler < 0) Fail("fork");
  if (filler == 0) {
    close(in);
    const std::string chunk(64, 'x');
    while (write(out, chunk.data(), chunk.size()) > 0) {
    }
    _exit(0);
  }
  close(in);
  close(out);
  for (const pid_t helper : {filler, reader}) {
    place.undos.push_back([helper] {
      kill(helper, SIGKILL);
      waitpid(helper, nullptr, 0);
    });
  }
}

const Row kRows[] = {
    Case("LinksToSyncedFolderAbsolute",
         [](Place& place) {
           LinkFromSynced(place, false);
           return std::string();
         },
         ExpectLinkedAndWritten),
    Case("LinksToSyncedFolderRelative",
         [](Place& place) {
           LinkFromSynced(place, true);
           return std::string();
         },
         ExpectLinkedAndWritten),
    // Every link on the way is followed, each from its own folder.
    Case("ChainOfLinks",
         [](Place& place) {
           LinkFromSynced(place, true);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             fs::rename(place.Game(name), place.Game(std::string("via-") + name));
             fs::create_symlink(std::string("via-") + name, place.Game(name));
           }
           return std::string();
         },
         ExpectLinkedAndWritten),
    // Links to files not made yet: the files are created where they lead.
    // A link counts as a file for the set-up, so nothing else is written.
    Case("DanglingLinks",
         [](Place& place) {
           for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
             fs::create_symlink(place.Synced(name), place.Game(name));
           }
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectLinkedAndWritten(place, row);
           // As an open that creates the file makes it: 0666 less the umask.
           const mode_t mask = umask(0);
           umask(mask);
           struct stat info;
           ASSERT_EQ(stat(place.Synced("GameData.config").c_str(), &info), 0);
           EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
         }),
    // The links' folder takes no new entries; the synced one, the player's
    // own, does.
    Case("LinksInFolderTakingNoNewEntries",
         [](Place& place) { return LinksInReadOnlyFolder(place, true); }, ExpectLinkedAndWritten)
        .AsThePlayer(),
    // Neither folder takes new entries: the files themselves are written.
    Case("LinksIntoFolderTakingNoNewEntries",
         [](Place& place) { return LinksInReadOnlyFolder(place, false); }, ExpectLinkedAndWritten)
        .AsThePlayer(),
    Case("SecondHardLink",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::create_hard_link(place.Game("GameData.config"), place.Synced("GameData.backup"));
           fs::create_hard_link(place.Game("34fsosc.config"), place.Game("34fsosc.backup"));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(ReadWhole(place.Synced("GameData.backup")), kAylaSave);
           EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kAylaSave);
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.backup")), RecordAfter(row.offenses));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
           EXPECT_TRUE(
               fs::equivalent(place.Game("GameData.config"), place.Synced("GameData.backup")));
           EXPECT_EQ(fs::hard_link_count(place.Game("34fsosc.config")), 2u);
         }),
    // Files of names near the longest a folder takes: no temporary's name
    // fits beside them.
    Case("TargetNameOf250Bytes", [](Place& place) { return LinksToLongNames(place, 250); },
         [](const Place& place, const Row& row) {
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             EXPECT_TRUE(fs::is_symlink(place.Game(name))) << name;
           }
           EXPECT_EQ(ReadWhole(place.noted[0]), kAylaSave);
           EXPECT_EQ(ReadWhole(place.noted[1]), RecordAfter(row.offenses));
         }),
    // A player who wants no save file links it to /dev/null.
    Case("SaveLinkedToDevNull",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           fs::create_symlink("/dev/null", place.Game("GameData.config"));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(fs::read_symlink(place.Game("GameData.config")), "/dev/null");
           EXPECT_TRUE(fs::is_character_file("/dev/null"));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         }),
    // A save that is a named pipe another program reads.
    Case("SaveIsNamedPipeWithReader",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           if (mkfifo(place.Game("GameData.config").c_str(), 0644) != 0) Fail("mkfifo");
           ReadPipeInto(place, place.Game("GameData.config"), place.Synced("copied"));
           return std::string();
         },
         ExpectPipedSaves),
    // With no reader, plain writing would wait for one for ever; the game
    // says the save failed, at once, and plays on.
    Case("SaveIsNamedPipeWithoutReader",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           if (mkfifo(place.Game("GameData.config").c_str(), 0644) != 0) Fail("mkfifo");
           return std::string();
         },
         [](const Place& place, const Row& row) {
           struct stat info;
           ASSERT_EQ(lstat(place.Game("GameData.config").c_str(), &info), 0);
           EXPECT_TRUE(S_ISFIFO(info.st_mode));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         })
        .SavesFail(),
    // A link another user planted in a sticky folder anyone may write is
    // never followed: the save fails and the file it leads to is untouched.
    Case("LinkPlantedInStickyFolder",
         [](Place& place) {
           const std::string missing = MissingForUnprivilegedRuns();
           if (!missing.empty()) return missing;
           SetUpDataFiles(place.game);
           for (const char* name : {"README.txt", "34fsosc.config"}) {
             Own(place.Game(name), kPlayer);
           }
           fs::remove(place.Game("GameData.config"));
           WriteWhole(place.Synced("precious"), "the player's own\n");
           Own(place.Synced("precious"), kPlayer);
           fs::create_symlink(place.Synced("precious"), place.Game("GameData.config"));
           Own(place.Game("GameData.config"), kOtherUser);
           Mode(place.game, 01777);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(ReadWhole(place.Synced("precious")), "the player's own\n");
           EXPECT_TRUE(fs::is_symlink(place.Game("GameData.config")));
           EXPECT_EQ(fs::read_symlink(place.Game("GameData.config")), place.Synced("precious"));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         })
        .AsThePlayer()
        .SavesFail(),
    // ... and so is one met on the way, not only at the end: the save a
    // link of the player's own into a sticky folder, through a folder link
    // another user planted there.
    Case("LinkPlantedInStickyFolderOnTheWay",
         [](Place& place) {
           const std::string missing = MissingForUnprivilegedRuns();
           if (!missing.empty()) return missing;
           SetUpDataFiles(place.game);
           Own(place.game, kPlayer);
           for (const char* name : {"README.txt", "34fsosc.config"}) {
             Own(place.Game(name), kPlayer);
           }
           fs::remove(place.Game("GameData.config"));
           const std::string real = place.Synced("real");
           fs::create_directory(real);
           WriteWhole(real + "/GameData.config", "the player's own\n");
           Own(real + "/GameData.config", kPlayer);
           const std::string shared = place.Synced("shared");
           fs::create_directory(shared);
           Mode(shared, 01777);
           fs::create_symlink(real, shared + "/planted");
           Own(shared + "/planted", kOtherUser);
           fs::create_symlink(shared + "/planted/GameData.config", place.Game("GameData.config"));
           Own(place.Game("GameData.config"), kPlayer);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(ReadWhole(place.Synced("real/GameData.config")), "the player's own\n");
           EXPECT_TRUE(fs::is_symlink(place.Game("GameData.config")));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         })
        .AsThePlayer()
        .SavesFail(),
    // A save that is a named pipe kept full, whose reader lags: each save
    // waits for room, as plain writing's write waits, and none fails.
    Case("SaveIsNamedPipeWhoseReaderLags",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           if (mkfifo(place.Game("GameData.config").c_str(), 0644) != 0) Fail("mkfifo");
           PipeKeptFull(place, place.Game("GameData.config"), place.Synced("copied"));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           // What is still in the pipe comes through within a few of the
           // reader's turns.
           const Clock::time_point deadline = Clock::now() + 5s;
           while (Count(ReadWhole(place.Synced("copied")).value_or(""), kAylaSave) < 2 &&
                  Clock::now() < deadline) {
             usleep(10000);
           }
           ExpectPipedSaves(place, row);
         }),
    // Two relative links of 2,100 bytes each: the system follows each on
    // its own, though the two together are longer than a path may be.
    Case("LinkPairOf2100Bytes",
         [](Place& place) {
           SetUpDataFiles(place.game);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             const std::string via = std::string("via-") + name;
             fs::rename(place.Game(name), place.Synced(name));
             fs::create_symlink(PaddedLink(std::string("../synced/") + name, 2100),
                                place.Game(via));
             fs::create_symlink(PaddedLink(via, 2100), place.Game(name));
           }
           return std::string();
         },
         ExpectLinkedAndWritten),
    // The save linked to /dev/stdout, the output a pipe: the link leads
    // where no path names (pipe:[N]), and plain writing writes the save
    // into the output.
    Case("SaveLinkedToStdoutIntoAPipe",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           fs::create_symlink("/dev/stdout", place.Game("GameData.config"));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(fs::read_symlink(place.Game("GameData.config")), "/dev/stdout");
           EXPECT_EQ(Count(place.output, kAylaSave), 2u) << Printable(place.output);
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         }),
};

INSTANTIATE_TEST_SUITE_P(NamesAndLinks, PlainWritingSucceeds, ::testing::ValuesIn(kRows),
                         RowName);

}  // namespace
}  // namespace e2e
