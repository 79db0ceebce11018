// Places where a plain truncate-and-write of a data file succeeds, and what
// it keeps there: the real game is set up in a prepared folder, creates a
// character, saves and commits offenses, and each row checks what plain
// writing would have given, the bytes and the property kept (a link still a
// link, a second name, an owner, an access list), or, for a link planted in
// a sticky folder, that it is not followed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

const std::string kBanScreenLine = "Access denied. You are banned from the Gloamspirewarrens.\n";
// "Load Game" straight after start-up: no race, no name.
const std::string kLoadedSave =
    "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \nCurrent Warp: None\n";

// The record after `offenses` offenses counted from a fresh one, or, below
// zero, a record of that count with no ban in sight.
std::string RecordAfter(int offenses) {
  return offenses >= 3 ? std::string(kBannedRecord)
                       : "Banned: False\nOffenses: " + std::to_string(offenses) + "\n";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The folders of one row: `game` is where the game runs, `synced` another
// folder beside it (a synced folder, another disk), both under a scratch
// folder every user may pass through.
struct Place {
  Place() : root(fs::canonical(scratch.Path()).string()), game(root + "/game"),
            synced(root + "/synced") {
    fs::create_directory(game);
    fs::create_directory(synced);
    fs::permissions(root, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  }
  std::string Game(const std::string& name) const { return game + "/" + name; }
  std::string Synced(const std::string& name) const { return synced + "/" + name; }

  TempFolder scratch;
  std::string root, game, synced;
  std::unique_ptr<TmpfsMount> mount;  // taken down before the folder goes
  std::vector<std::string> noted;     // what a row's check compares with
};

void Own(const std::string& path, uid_t user) {
  if (lchown(path.c_str(), user, user) != 0) throw std::runtime_error("lchown " + path);
}

void Mode(const std::string& path, mode_t mode) {
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
}

// The data files set up in `synced` and linked from the game's folder.
void LinkFromSynced(const Place& place, bool relative) {
  SetUpDataFiles(place.synced);
  for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
    const std::string target = relative ? std::string("../synced/") + name : place.Synced(name);
    fs::create_symlink(target, place.Game(name));
  }
}

// Fills the file system of `folder` with one file until no block is left.
void FillBlocks(const std::string& folder) {
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create the filler");
  const std::string chunk(4096, 'x');
  for (size_t size = chunk.size(); size > 0; size /= 2) {
    while (write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  close(fd);
  struct statvfs disk;
  if (statvfs(folder.c_str(), &disk) != 0 || disk.f_bfree != 0) {
    throw std::runtime_error("the disk still has free blocks");
  }
}

// Takes every free inode of the file system of `folder` with empty files.
void FillInodes(const std::string& folder) {
  for (int i = 0;; ++i) {
    const int fd = open((folder + "/empty" + std::to_string(i)).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) break;
    close(fd);
  }
  struct statvfs disk;
  if (statvfs(folder.c_str(), &disk) != 0 || disk.f_ffree != 0) {
    throw std::runtime_error("the disk still has free inodes");
  }
}

std::string AccessList(const std::string& path) {
  return Run({"getfacl", "-c", path}, "/", "", 5s).out;
}

// One row: how the place is prepared (an empty string to go on, else why
// it cannot run here), how the player plays, and what plain writing gives.
struct Row {
  const char* name;
  std::function<std::string(Place&)> prepare;
  bool unprivileged = false;
  int offenses = 1;
  bool saves = true;  // "/save" succeeds
  std::function<void(const Place&, const Row&)> check;
  // Replaces the usual session, for a row that needs more than one copy.
  std::function<void(const Place&)> play;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The save and the record in the game's folder, as the session writes them.
void ExpectWrittenHere(const Place& place, const Row& row) {
  EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kAylaSave);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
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

// The game's folder on a tmpfs with these options, its data files set up
// and the disk then filled.
std::string FullDisk(Place& place, const std::string& options,
                     void (*fill)(const std::string& folder)) {
  place.mount = std::make_unique<TmpfsMount>(place.game, options);
  if (!place.mount->Why().empty()) return place.mount->Why();
  SetUpDataFiles(place.game);
  fill(place.game);
  return std::string();
}

// The usual session: a new character, two saves, the row's offenses; a ban
// screen, once it shows, ends it.
void PlayOnce(const Place& place, const Row& row) {
  const std::vector<std::string> game =
      row.unprivileged ? AsPlayer({GameForAnyUser()}) : std::vector<std::string>{GamePath()};
  Child child(game, place.game, SaveAndOffend(row.offenses), InputEnd::Closes);
  const bool banned = child.Pump(Clock::now() + 20s, [](const std::string& out) {
    return out.find(kBanScreenLine) != std::string::npos;
  });
  if (banned) child.Signal(SIGKILL);
  const Outcome outcome = child.Wait();
  const std::string shown = Printable(outcome.out) + Printable(outcome.err);
  EXPECT_EQ(banned, row.offenses >= 3) << shown;
  if (!banned) {
    EXPECT_EQ(outcome.exitCode, 0) << shown;
  }
  EXPECT_EQ(Count(outcome.out, "Game Saved.\n"), row.saves ? 2u : 0u) << shown;
  EXPECT_EQ(Count(outcome.out, "Could not save game.\n"), row.saves ? 0u : 2u) << shown;
  EXPECT_EQ(Count(outcome.out, "Banned word detected!\n"), static_cast<size_t>(row.offenses))
      << shown;
}

// One copy saves in a loop, with an offense now and then, while others
// start again and again in pid namespaces of their own, where its process
// id means nothing: each start-up looks for leftovers while the saving
// copy's temporary may be there. The saves go on until a dozen start-ups
// have come and gone, however fast the disk takes them.
void SaveWhileOthersStartUnseen(const Place& place) {
  constexpr int kStartUps = 30;
  constexpr int kSavesPerOffense = 40;
  // Far from a ban, so that no ban screen stops the saves.
  constexpr int kFirstCount = -1000;
  WriteWhole(place.Game("34fsosc.config"), RecordAfter(kFirstCount));
  Child saver({GamePath()}, place.game, "3\n/save\n", InputEnd::StaysOpen);
  int saves = 1;
  // The start-ups begin with the saves, once the menu's pause is over.
  ASSERT_TRUE(saver.Pump(Clock::now() + 10s, [](const std::string& out) {
    return out.find("Game Saved.\n") != std::string::npos;
  })) << Printable(saver.Out());
  const std::vector<std::string> unseen = {FindProgram("unshare"), "--pid", "--fork",
                                           "--mount-proc", GamePath()};
  std::vector<std::unique_ptr<Child>> starts;
  int started = 0, ended = 0, offenses = 0;
  std::set<std::string> torn;
  const Clock::time_point deadline = Clock::now() + 40s;
  while (ended < kStartUps && saver.Running() && Clock::now() < deadline) {
    // A few lines ahead of the game, never many.
    while (saves - static_cast<int>(Count(saver.Out(), "Game Saved.\n") +
                                    Count(saver.Out(), "Could not save game.\n")) < 8) {
      saver.Send("/save\n");
      if (++saves % kSavesPerOffense == 0) {
        saver.Send("shit\n");
        ++offenses;
      }
    }
    saver.Pump(Clock::now() + 2ms);
    for (auto& start : starts) {
      start->Pump(Clock::now() + 1ms);
      if (!start->Running()) {
        const Outcome outcome = start->Wait();
        EXPECT_EQ(outcome.exitCode, 0) << Printable(outcome.out) << Printable(outcome.err);
        start.reset();
        ++ended;
      }
    }
    starts.erase(std::remove(starts.begin(), starts.end(), nullptr), starts.end());
    while (starts.size() < 3 && started < kStartUps) {
      starts.push_back(std::make_unique<Child>(unseen, place.game, "", InputEnd::Closes));
      ++started;
    }
    const std::optional<std::string> save = ReadWhole(place.Game("GameData.config"));
    if (save != kDefaultSave && save != kLoadedSave) torn.insert(Printable(save.value_or("")));
  }
  const Outcome outcome = saver.Wait();
  EXPECT_EQ(ended, kStartUps) << "the start-ups did not all end in time";
  EXPECT_EQ(Count(outcome.out, "Game Saved.\n"), static_cast<size_t>(saves));
  EXPECT_EQ(Count(outcome.out, "Could not save game.\n"), 0u);
  EXPECT_EQ(Count(outcome.out, "Banned word detected!\n"), static_cast<size_t>(offenses));
  EXPECT_EQ(torn, std::set<std::string>{});
  EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kLoadedSave);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(kFirstCount + offenses));
}

const Row kRows[] = {
    {"LinksToSyncedFolderAbsolute",
     [](Place& place) {
       LinkFromSynced(place, false);
       return std::string();
     },
     false, 1, true,
     ExpectLinkedAndWritten, nullptr},
    {"LinksToSyncedFolderRelative",
     [](Place& place) {
       LinkFromSynced(place, true);
       return std::string();
     },
     false, 1, true,
     ExpectLinkedAndWritten, nullptr},
    // Every link on the way is followed, each from its own folder.
    {"ChainOfLinks",
     [](Place& place) {
       LinkFromSynced(place, true);
       for (const char* name : {"GameData.config", "34fsosc.config"}) {
         fs::rename(place.Game(name), place.Game(std::string("via-") + name));
         fs::create_symlink(std::string("via-") + name, place.Game(name));
       }
       return std::string();
     },
     false, 1, true, ExpectLinkedAndWritten, nullptr},
    // Links to files not made yet: the files are created where they lead.
    // A link counts as a file for the set-up, so nothing else is written.
    {"DanglingLinks",
     [](Place& place) {
       for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
         fs::create_symlink(place.Synced(name), place.Game(name));
       }
       return std::string();
     },
     false, 1, true,
     [](const Place& place, const Row& row) {
       ExpectLinkedAndWritten(place, row);
       // As an open that creates the file makes it: 0666 less the umask.
       const mode_t mask = umask(0);
       umask(mask);
       struct stat info;
       ASSERT_EQ(stat(place.Synced("GameData.config").c_str(), &info), 0);
       EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
     },
     nullptr},
    // The links' folder takes no new entries; the synced one, the player's
    // own, does.
    {"LinksInFolderTakingNoNewEntries",
     [](Place& place) { return LinksInReadOnlyFolder(place, true); }, true, 1, true,
     ExpectLinkedAndWritten, nullptr},
    // Neither folder takes new entries: the files themselves are written.
    {"LinksIntoFolderTakingNoNewEntries",
     [](Place& place) { return LinksInReadOnlyFolder(place, false); }, true, 1, true,
     ExpectLinkedAndWritten, nullptr},
    {"SecondHardLink",
     [](Place& place) {
       SetUpDataFiles(place.game);
       fs::create_hard_link(place.Game("GameData.config"), place.Synced("GameData.backup"));
       fs::create_hard_link(place.Game("34fsosc.config"), place.Game("34fsosc.backup"));
       return std::string();
     },
     false, 1, true,
     [](const Place& place, const Row& row) {
       EXPECT_EQ(ReadWhole(place.Synced("GameData.backup")), kAylaSave);
       EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kAylaSave);
       EXPECT_EQ(ReadWhole(place.Game("34fsosc.backup")), RecordAfter(row.offenses));
       EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
       EXPECT_TRUE(fs::equivalent(place.Game("GameData.config"), place.Synced("GameData.backup")));
       EXPECT_EQ(fs::hard_link_count(place.Game("34fsosc.config")), 2u);
     },
     nullptr},
    // Full disks where the files already exist: the ban still comes at the
    // third offense.
    {"FullDiskNoFreeBlock",
     [](Place& place) { return FullDisk(place, "size=64k,mode=0755", FillBlocks); }, false, 3,
     true, ExpectWrittenHere, nullptr},
    {"FullDiskNoFreeInode",
     [](Place& place) { return FullDisk(place, "size=1m,nr_inodes=16,mode=0755", FillInodes); },
     false, 3, true, ExpectWrittenHere, nullptr},
    // A folder two players share: the files stay the other user's.
    {"AnotherUsersWritableFile",
     [](Place& place) {
       const std::string missing = MissingForUnprivilegedRuns();
       if (!missing.empty()) return missing;
       SetUpDataFiles(place.game);
       for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
         Own(place.Game(name), kOtherUser);
         Mode(place.Game(name), 0666);
       }
       Mode(place.game, 0777);
       return std::string();
     },
     true, 1, true,
     [](const Place& place, const Row& row) {
       ExpectWrittenHere(place, row);
       for (const char* name : {"GameData.config", "34fsosc.config"}) {
         struct stat info;
         ASSERT_EQ(stat(place.Game(name).c_str(), &info), 0);
         EXPECT_EQ(info.st_uid, kOtherUser) << name;
         EXPECT_EQ(info.st_gid, kOtherUser) << name;
         EXPECT_EQ(info.st_mode & 07777, 0666u) << name;
       }
     },
     nullptr},
    {"AccessList",
     [](Place& place) {
       if (FindProgram("setfacl").empty() || FindProgram("getfacl").empty()) {
         return std::string("needs setfacl and getfacl (acl)");
       }
       SetUpDataFiles(place.game);
       for (const char* name : {"GameData.config", "34fsosc.config"}) {
         if (Run({"setfacl", "-m", "u:1234:rw", place.Game(name)}, "/", "", 5s).exitCode != 0) {
           return std::string("this file system takes no access lists");
         }
         place.noted.push_back(AccessList(place.Game(name)));
       }
       return std::string();
     },
     false, 1, true,
     [](const Place& place, const Row& row) {
       ExpectWrittenHere(place, row);
       const char* const names[] = {"GameData.config", "34fsosc.config"};
       for (size_t i = 0; i < 2; ++i) {
         EXPECT_NE(place.noted[i].find("user:1234:rw-\n"), std::string::npos) << place.noted[i];
         EXPECT_EQ(AccessList(place.Game(names[i])), place.noted[i]) << names[i];
       }
     },
     nullptr},
    {"CopiesInOtherPidNamespaces",
     [](Place& place) {
       if (geteuid() != 0) return std::string("needs root, for pid namespaces");
       if (FindProgram("unshare").empty()) return std::string("needs unshare (util-linux)");
       const Outcome probe =
           Run({"unshare", "--pid", "--fork", "--mount-proc", "true"}, "/", "", 5s);
       if (probe.exitCode != 0) return "cannot make a pid namespace here: " + probe.err;
       SetUpDataFiles(place.game);
       return std::string();
     },
     false, 0, true, nullptr, SaveWhileOthersStartUnseen},
    // A link another user planted in a sticky folder anyone may write is
    // never followed: the save fails and the file it leads to is untouched.
    {"LinkPlantedInStickyFolder",
     [](Place& place) {
       const std::string missing = MissingForUnprivilegedRuns();
       if (!missing.empty()) return missing;
       SetUpDataFiles(place.game);
       for (const char* name : {"README.txt", "34fsosc.config"}) Own(place.Game(name), kPlayer);
       fs::remove(place.Game("GameData.config"));
       WriteWhole(place.Synced("precious"), "the player's own\n");
       Own(place.Synced("precious"), kPlayer);
       fs::create_symlink(place.Synced("precious"), place.Game("GameData.config"));
       Own(place.Game("GameData.config"), kOtherUser);
       Mode(place.game, 01777);
       return std::string();
     },
     true, 1, false,
     [](const Place& place, const Row& row) {
       EXPECT_EQ(ReadWhole(place.Synced("precious")), "the player's own\n");
       EXPECT_TRUE(fs::is_symlink(place.Game("GameData.config")));
       EXPECT_EQ(fs::read_symlink(place.Game("GameData.config")), place.Synced("precious"));
       EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
     },
     nullptr},
};

class PlainWritingSucceeds : public ::testing::TestWithParam<Row> {};

TEST_P(PlainWritingSucceeds, AndTheGameWritesAsItWould) {
  const Row& row = GetParam();
  Place place;
  std::string why;
  try {
    why = row.prepare(place);
  } catch (const std::exception& error) {
    FAIL() << "preparing the folder: " << error.what();
  }
  if (!why.empty()) GTEST_SKIP() << why;
  if (row.play) {
    row.play(place);
  } else {
    PlayOnce(place, row);
  }
  if (row.check) row.check(place, row);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlainWritingSucceeds, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
