// The Windows game under wine where the Windows file system decides: files
// another program holds open, DOS attributes, second names, other owners,
// links, a full disk, /dev/null, a folder whose name is not ASCII. A plain
// write would land in each of these; so must the game's saves and records,
// leaving the file as it was in every other way, its mode under any umask
// the same as a plain write leaves it. Also the order of a write's calls,
// and the .exe's imports.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "prepared_folder.h"
#include "process.h"
#include "relay_trace.h"
#include "support/files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

using support::TemporaryFiles;

// The save after "3" (Load Game, with no character in the save) and "/save".
const std::string kSavedAfterLoad = Stored(
    "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \nCurrent Warp: None\n");
const std::string kOneOffense = Stored("Banned: False\nOffenses: 1\n");
const char* const kSaveAndOffend = "3\n/save\nshit\n";

struct stat Stat(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// The attribute letters wine's attrib shows for a file (its DOS attributes,
// kept in the Linux file's user.DOSATTRIB).
std::string AttributeLetters(const std::string& folder, const std::string& name) {
  const Outcome shown = Run(GameCommand({"cmd", "/c", "attrib", name}), folder, "", Allowed(20s));
  return shown.out.substr(0, std::min<size_t>(shown.out.size(), 12));
}

// A folder the game runs in, its data files set up by a first run of the
// game that the build made (which finds its DLL folder beside it), the
// game that then plays there (the build's, or a copy of it), and what a
// row keeps alive while the game saves: a tmpfs under it, a program
// holding its files.
struct Place {
  TempFolder root;
  const std::string run = root / "run";
  std::string game = GamePath();
  std::optional<TmpfsMount> mount;
  std::unique_ptr<Child> holder;
};

// A program of the build, started in the working folder and watched while
// it runs, until its output shows `ready`; false when it did not within a
// minute.
bool StartHelper(Place& place, const std::vector<std::string>& program, const std::string& ready) {
  place.holder = std::make_unique<Child>(GameCommand(program, true), place.run, "",
                                         InputEnd::StaysOpen);
  return place.holder->Pump(Clock::now() + 60s, [&](const std::string& out) {
    return out.find(ready) != std::string::npos;
  });
}

// Ends the input of the helper, which then lets go; its output once it has
// ended, or nothing when it did not end within a minute.
std::optional<std::string> Release(Place& place) {
  place.holder->EndInput();
  place.holder->Pump(Clock::now() + 60s);
  if (place.holder->Running()) return std::nullopt;
  return place.holder->Wait().out;
}

struct FileCase {
  const char* name;
  // Arranges the working folder; why the row cannot run here, or "".
  std::string (*prepare)(Place& place);
  const char* input;
  // What the save and the record must hold afterwards; nullptr: not looked at.
  const std::string* save;
  const std::string* record;
  // What else must hold afterwards.
  void (*check)(Place& place, const Outcome& run);
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

void SetUpFiles(Place& place) {
  fs::create_directory(place.run);
  SetUpDataFiles(place.run);
}

std::string HoldFiles(Place& place, const std::vector<std::string>& how) {
  SetUpFiles(place);
  std::vector<std::string> program = {GLOAM_HOLD_FILES_PATH};
  program.insert(program.end(), how.begin(), how.end());
  program.insert(program.end(), {"GameData.config", "34fsosc.config"});
  EXPECT_TRUE(StartHelper(place, program, "held")) << Printable(place.holder->Out());
  return std::string();
}

void ExpectHeldToTheEnd(Place& place, const Outcome&) {
  EXPECT_TRUE(place.holder->Running()) << "the helper ended before the writes were checked";
  const std::optional<std::string> out = Release(place);
  ASSERT_TRUE(out.has_value()) << "the helper did not let go";
  EXPECT_NE(out->find("released"), std::string::npos) << "the helper lost its hold: " << *out;
}

std::string FullDisk(Place& place, const std::string& options) {
  fs::create_directory(place.run);
  place.mount.emplace(place.run, options);
  if (!place.mount->Why().empty()) return place.mount->Why();
  SetUpDataFiles(place.run);
  return std::string();
}

void Nothing(Place&, const Outcome&) {}

const FileCase kFileCases[] = {
    // Another program holds both data files open for reading (the way a
    // virus scanner or a second copy of the game does): a rename cannot
    // replace a held file, so the game writes it in place, and both writes
    // land while the files are still held.
    {"HeldAsFopenHoldsThem", [](Place& place) { return HoldFiles(place, {}); }, kSaveAndOffend,
     &kSavedAfterLoad, &kOneOffense, ExpectHeldToTheEnd},
    {"HeldSharingDeletion", [](Place& place) { return HoldFiles(place, {"--share-delete"}); },
     kSaveAndOffend, &kSavedAfterLoad, &kOneOffense, ExpectHeldToTheEnd},
    // What plain writing keeps, the game's write keeps too: a hidden save
    // stays hidden, and a record with a second name is written through both
    // names. wine shows the Linux permission bits as the file's access list.
    {"HiddenSaveAndHardLinkedRecord",
     [](Place& place) {
       SetUpFiles(place);
       Run(GameCommand({"cmd", "/c", "attrib", "+h", "GameData.config"}), place.run, "",
           Allowed(20s));
       fs::create_hard_link(place.run + "/34fsosc.config", place.run + "/record-copy.config");
       EXPECT_NE(AttributeLetters(place.run, "GameData.config").find('H'), std::string::npos)
           << "attrib +h did not take";
       return std::string();
     },
     kSaveAndOffend, &kSavedAfterLoad, &kOneOffense,
     [](Place& place, const Outcome&) {
       EXPECT_NE(AttributeLetters(place.run, "GameData.config").find('H'), std::string::npos)
           << "the save lost its hidden attribute";
       EXPECT_EQ(Stat(place.run + "/GameData.config").st_mode & 07777, 0644u);
       EXPECT_EQ(ReadWhole(place.run + "/record-copy.config"), kOneOffense);
       EXPECT_EQ(Stat(place.run + "/34fsosc.config").st_nlink, 2u);
     }},
    // A save of another user that anyone may write (a folder two players
    // share): a new file would be the writer's own, so the save is written
    // in place and keeps its owner.
    {"AnotherUsersSave",
     [](Place& place) {
       SetUpFiles(place);
       const std::string save = place.run + "/GameData.config";
       if (chown(save.c_str(), kOtherUser, kOtherUser) != 0) {
         return std::string("cannot change a file's owner");
       }
       fs::permissions(save, static_cast<fs::perms>(0666));
       return std::string();
     },
     "3\n/save\n", &kSavedAfterLoad, nullptr,
     [](Place& place, const Outcome&) {
       const struct stat save = Stat(place.run + "/GameData.config");
       EXPECT_EQ(save.st_uid, kOtherUser);
       EXPECT_EQ(save.st_gid, kOtherUser);
     }},
    // Data files kept in another folder (a synced one) and linked in, by a
    // relative and by an absolute link: the writes reach that folder, and
    // the links stay links. The save there is the player's alone (mode 600,
    // which wine shows as an access list without Everyone), and stays so.
    {"LinkedFromAnotherFolder",
     [](Place& place) {
       SetUpFiles(place);
       const std::string synced = place.root / "synced";
       fs::create_directory(synced);
       for (const char* name : {"GameData.config", "34fsosc.config"}) {
         fs::rename(place.run + "/" + name, synced + "/" + name);
       }
       fs::create_symlink("../synced/GameData.config", place.run + "/GameData.config");
       fs::create_symlink(synced + "/34fsosc.config", place.run + "/34fsosc.config");
       fs::permissions(synced + "/GameData.config", fs::perms::owner_read | fs::perms::owner_write);
       return std::string();
     },
     kSaveAndOffend, &kSavedAfterLoad, &kOneOffense,
     [](Place& place, const Outcome& run) {
       EXPECT_NE(run.out.find("All files already exist."), std::string::npos)
           << "the linked files were not seen";
       EXPECT_TRUE(fs::is_symlink(place.run + "/GameData.config")) << "the save's link was replaced";
       EXPECT_TRUE(fs::is_symlink(place.run + "/34fsosc.config")) << "the record's link was replaced";
       EXPECT_EQ(Stat(place.root / "synced/GameData.config").st_mode & 07777, 0600u);
       EXPECT_EQ(TemporaryFiles(place.root / "synced"), std::vector<std::string>{});
     }},
    // A full disk: a tmpfs with no free block, and one with no free inode.
    // No new file fits, but the old files' own blocks take the new bytes, as
    // a plain write would put them there.
    {"DiskWithNoFreeBlock",
     [](Place& place) {
       const std::string why = FullDisk(place, "size=64k");
       if (why.empty()) {
         // Filled to the last block.
         const std::string filler(4096, '\0');
         std::FILE* file = std::fopen((place.run + "/filler").c_str(), "wb");
         while (file != nullptr && std::fwrite(filler.data(), 1, filler.size(), file) == filler.size() &&
                std::fflush(file) == 0) {
         }
         if (file != nullptr) std::fclose(file);
       }
       return why;
     },
     kSaveAndOffend, &kSavedAfterLoad, &kOneOffense, Nothing},
    {"DiskWithNoFreeInode",
     [](Place& place) {
       const std::string why = FullDisk(place, "nr_inodes=16");
       for (int i = 1; why.empty() && i <= 64; ++i) {
         std::FILE* file = std::fopen((place.run + "/filler-" + std::to_string(i)).c_str(), "w");
         if (file == nullptr) break;
         std::fclose(file);
       }
       return why;
     },
     kSaveAndOffend, &kSavedAfterLoad, &kOneOffense, Nothing},
    // A player who wants no save file links it to /dev/null, which wine
    // shows as a character device: the saves go there, as a plain write
    // would send them, and the link stays. The record is written as ever.
    {"SaveLinkedToDevNull",
     [](Place& place) {
       SetUpFiles(place);
       fs::remove(place.run + "/GameData.config");
       fs::create_symlink("/dev/null", place.run + "/GameData.config");
       return std::string();
     },
     kSaveAndOffend, nullptr, &kOneOffense,
     [](Place& place, const Outcome&) {
       EXPECT_EQ(fs::read_symlink(place.run + "/GameData.config"), "/dev/null");
       EXPECT_TRUE(fs::is_character_file("/dev/null")) << "/dev/null is no longer a device";
     }},
    // The game in a folder whose name is not ASCII still finds its DLL, and
    // the save linked into such a folder is written there, where a killed
    // run's leftover is cleared at the start.
    {"LeftoverInAFolderWhoseNameIsNotAscii",
     [](Place& place) {
       SetUpFiles(place);
       const std::string game = place.root / u8"Zo\u00eb-game";
       const std::string saves = place.root / u8"Zo\u00eb";
       fs::create_directories(game + "/DLL");
       fs::create_directory(saves);
       place.game = game + "/" + GameFileName();
       CopyFile(GamePath(), place.game);
       CopyFile(CompanionPath(), game + "/DLL/ServerHandler.dll");
       fs::rename(place.run + "/GameData.config", saves + "/GameData.config");
       fs::create_symlink(saves + "/GameData.config", place.run + "/GameData.config");
       // A killed run's temporary: of a process that is gone, and older
       // than any write running now.
       const std::string leftover = saves + "/GameData.config.2147483646-0.tmp";
       WriteWhole(leftover, Stored("Level: 1\n"));
       fs::last_write_time(leftover, fs::file_time_type::clock::now() - 5min);
       return std::string();
     },
     "3\n/save\n", &kSavedAfterLoad, nullptr,
     [](Place& place, const Outcome& run) {
       EXPECT_EQ(run.out.rfind(Shown("CheckInternet called successfully!\n"), 0), 0u)
           << "the DLL was not found: " << Printable(run.out.substr(0, 120));
       const std::string saves = place.root / u8"Zo\u00eb";
       EXPECT_FALSE(fs::exists(saves + "/GameData.config.2147483646-0.tmp"))
           << "the leftover in the folder is still there";
       EXPECT_EQ(TemporaryFiles(saves), std::vector<std::string>{});
       EXPECT_TRUE(fs::is_symlink(place.run + "/GameData.config"))
           << "the save's link was replaced";
     }},
};

class WindowsFilesTakeTheWrites : public ::testing::TestWithParam<FileCase> {};

TEST_P(WindowsFilesTakeTheWrites, AsAPlainWriteWould) {
  const FileCase& c = GetParam();
  Place place;
  const std::string why = c.prepare(place);
  if (!why.empty()) GTEST_SKIP() << why;
  if (::testing::Test::HasFailure()) return;

  const Outcome run = RunGame(place.run, Typed(c.input), 20s, place.game);
  ASSERT_FALSE(run.timedOut) << Printable(run.out);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("Game Saved."), std::string::npos) << Printable(run.out);
  EXPECT_EQ(run.out.find("Could not save game."), std::string::npos) << Printable(run.out);
  if (c.save != nullptr) {
    EXPECT_EQ(ReadWhole(place.run + "/GameData.config"), *c.save);
  }
  if (c.record != nullptr) {
    EXPECT_EQ(ReadWhole(place.run + "/34fsosc.config"), *c.record);
  }
  EXPECT_EQ(TemporaryFiles(place.run), std::vector<std::string>{});
  c.check(place, run);
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowsFilesTakeTheWrites, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The umask for the life of the object: the programs started meanwhile
// make their new files under it.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

// Wine shows a Linux file's mode, owner and group only in part, so no file
// that is there is replaced: under each umask a save's mode stays as a
// plain write (plain_write.exe, fopen(name, "w")) leaves a file of that
// mode, and a save not there yet gets the mode a plain write gives a new
// file.
class WindowsFilesKeepTheirModes : public ::testing::TestWithParam<mode_t> {};

TEST_P(WindowsFilesKeepTheirModes, AsAPlainWriteLeavesThem) {
  TempFolder root;
  const std::string run = root / "run";
  const std::string plain = root / "plain";
  fs::create_directory(run);
  fs::create_directory(plain);
  const auto modeOf = [](const std::string& file) { return Stat(file).st_mode & 07777; };
  const auto plainWrite = [&] {
    const Outcome wrote = e2e::Run(GameCommand({GLOAM_PLAIN_WRITE_PATH, "GameData.config", "x"}),
                                   plain, "", Allowed(20s));
    EXPECT_EQ(wrote.exitCode, 0) << "plain_write.exe failed: " << wrote.err;
  };
  const Umask mask(GetParam());

  SetUpDataFiles(run);
  plainWrite();
  EXPECT_EQ(modeOf(run + "/GameData.config"), modeOf(plain + "/GameData.config"))
      << std::oct << "a new save";
  for (const unsigned mode : {0644u, 0606u, 0640u}) {
    for (const std::string& folder : {run, plain}) {
      fs::permissions(folder + "/GameData.config", static_cast<fs::perms>(mode));
    }
    const Outcome saved = RunGame(run, Typed("3\n/save\n"), 20s);
    ASSERT_FALSE(saved.timedOut) << Printable(saved.out);
    EXPECT_NE(saved.out.find("Game Saved."), std::string::npos)
        << std::oct << "mode " << mode << ": " << Printable(saved.out);
    plainWrite();
    EXPECT_EQ(modeOf(run + "/GameData.config"), modeOf(plain + "/GameData.config"))
        << std::oct << "a save of mode " << mode;
  }
  EXPECT_EQ(ReadWhole(run + "/GameData.config"), kSavedAfterLoad);
  EXPECT_EQ(TemporaryFiles(run), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Umasks, WindowsFilesKeepTheirModes,
                         ::testing::Values(mode_t{002}, mode_t{022}), [](const auto& info) {
                           return "Umask0" + std::to_string(info.param >> 3 & 7) +
                                  std::to_string(info.param & 7);
                         });

// A scanner keeps opening both data files, 30 ms at a time with 25 ms
// between, sharing reading only: while it holds them no rename and no write
// gets through, so each write lands only by trying again in a gap. Two runs,
// each saving six times and recording one offense: every save says so, and
// the record counts every offense.
TEST(WindowsFiles, EveryWriteLandsWhileAScannerKeepsOpeningTheFiles) {
  Place place;
  SetUpFiles(place);
  ASSERT_TRUE(StartHelper(place,
                          {GLOAM_SCAN_FILES_PATH, "30", "25", "../stop", "GameData.config",
                           "34fsosc.config"},
                          "scanning"))
      << Printable(place.holder->Out());
  const std::string saves = "3\n/save\n/warp forest\n/save\n/save\n/save\nshit\n/save\n/save\n";
  const std::string savedInForest = Stored(
      "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \nCurrent Warp: Forest\n");
  for (int round = 1; round <= 2; ++round) {
    const Outcome run = RunGame(place.run, Typed(saves), 20s);
    ASSERT_FALSE(run.timedOut) << Printable(run.out);
    EXPECT_EQ(run.exitCode, 0);
    size_t saved = 0;
    for (size_t at = run.out.find("Game Saved."); at != std::string::npos;
         at = run.out.find("Game Saved.", at + 1)) {
      ++saved;
    }
    EXPECT_EQ(saved, 6u) << "round " << round << ": " << Printable(run.out);
    EXPECT_EQ(run.out.find("Could not save game."), std::string::npos) << Printable(run.out);
    EXPECT_EQ(ReadWhole(place.run + "/34fsosc.config"),
              Stored("Banned: False\nOffenses: " + std::to_string(round) + "\n"));
    EXPECT_EQ(ReadWhole(place.run + "/GameData.config"), savedInForest);
  }
  WriteWhole(place.root / "stop", "");
  place.holder->Pump(Clock::now() + 60s);
  ASSERT_FALSE(place.holder->Running()) << "the scanner did not stop";
  const std::string out = place.holder->Wait().out;
  const size_t held = out.find("held ");
  ASSERT_NE(held, std::string::npos) << Printable(out);
  EXPECT_GE(std::stoul(out.substr(held + 5)), 10u) << "the scanner held the files too seldom";
  EXPECT_EQ(TemporaryFiles(place.run), std::vector<std::string>{});
}

// What a relay trace shows of the game's writes: the names moved over and
// the data files written in place (each without its folder), in order, and
// every write that was not safe.
struct Writes {
  std::vector<std::string> movedOver;
  std::vector<std::string> inPlace;
  std::vector<std::string> problems;
};

// Each new file must be flushed (FlushFileBuffers on its handle, before the
// handle is closed) before it is moved over the old one, and the move
// written through (MOVEFILE_WRITE_THROUGH, 8); a data file written in place
// (opened with OPEN_ALWAYS, 4) must be flushed before its handle is closed.
// The trace shows a 32-bit argument as a whole 64-bit register, whose upper
// half may hold anything: only its last eight digits count.
Writes ReadWrites(const std::string& trace) {
  static const std::regex kCreate(R"re(^\w+ L"([^"]*)",\w+,\w+,\w+,(\w+),)re");
  static const std::regex kTemporary(R"re(\.tmp$)re");
  static const std::regex kDataFile(R"re((GameData|34fsosc)\.config$)re");
  static const std::regex kReturned(R"re(retval=(\w+))re");
  static const std::regex kHandle(R"re(^(\w+)\))re");
  static const std::regex kMove(R"re(^\w+ L"([^"]*)",\w+ L"([^"]*)",(\w+)\))re");
  auto last8 = [](const std::string& word) {
    return word.substr(word.size() - std::min<size_t>(8, word.size()));
  };
  auto withoutFolder = [](const std::string& path) { return path.substr(path.rfind('\\') + 1); };

  // What a handle was opened to write: a new temporary, or a data file in
  // place.
  struct Opened {
    std::string name;
    bool inPlace = false;
  };
  Writes writes;
  std::map<std::string, Opened> opening;  // thread: what it is opening
  std::map<std::string, Opened> file;     // open handle: what it writes
  std::set<std::string> flushed;          // temporaries, and data files until closed
  std::smatch arg;
  for (const RelayLine& line : ReadRelay(trace)) {
    const std::string& call = line.function;
    if (!line.call) {
      if (call == "KERNEL32.CreateFileW") {
        if (opening.count(line.thread) != 0 && std::regex_search(line.rest, arg, kReturned)) {
          file[arg[1]] = opening[line.thread];
        }
        opening.erase(line.thread);
      }
    } else if (call == "KERNEL32.CreateFileW" && std::regex_search(line.rest, arg, kCreate)) {
      const std::string name = arg[1], disposition = last8(arg[2]);
      // A brand-new file (CREATE_NEW) of a temporary name.
      if (disposition == "00000001" && std::regex_search(name, kTemporary)) {
        opening[line.thread] = {name, false};
      }
      // A data file opened to be written in place.
      if (disposition == "00000004" && std::regex_search(name, kDataFile)) {
        opening[line.thread] = {name, true};
      }
    } else if (call == "KERNEL32.FlushFileBuffers" && std::regex_search(line.rest, arg, kHandle)) {
      if (file.count(arg[1]) != 0) flushed.insert(file[arg[1]].name);
    } else if (call == "KERNEL32.CloseHandle" && std::regex_search(line.rest, arg, kHandle)) {
      const auto closed = file.find(arg[1]);
      if (closed != file.end() && closed->second.inPlace) {
        const std::string& name = closed->second.name;
        if (flushed.erase(name) == 0) {
          writes.problems.push_back("wrote " + name + " in place unflushed");
        }
        writes.inPlace.push_back(withoutFolder(name));
      }
      if (closed != file.end()) file.erase(closed);
    } else if (call == "KERNEL32.MoveFileExW" && std::regex_search(line.rest, arg, kMove)) {
      const std::string from = arg[1], to = arg[2];
      const unsigned long flags = std::stoul(last8(arg[3]), nullptr, 16);
      if (flushed.count(from) == 0) writes.problems.push_back("moved " + from + " unflushed");
      if ((flags & 8) == 0) writes.problems.push_back("moved " + from + " without writing through");
      writes.movedOver.push_back(withoutFolder(to));
    }
  }
  return writes;
}

TEST(WindowsFiles, EachNewFileIsFlushedBeforeItIsMovedAndEachWriteInPlaceBeforeItIsClosed) {
  TempFolder folder;
  const Outcome run = e2e::Run(RelayCommand({GamePath()}), folder.Path(), Typed(kSaveAndOffend),
                          Allowed(50s));
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  const Writes writes = ReadWrites(run.err);
  EXPECT_EQ(writes.problems, std::vector<std::string>{});
  const auto count = [](const std::vector<std::string>& names, const char* name) {
    return std::count(names.begin(), names.end(), name);
  };
  // The set-up's three new files are moved into place; the save and the
  // offense then write files that are there: under wine, whose access list
  // does not show everything of a file, in place.
  EXPECT_GE(count(writes.movedOver, "README.txt"), 1);
  EXPECT_EQ(count(writes.movedOver, "GameData.config"), 1) << "the save was replaced under wine";
  EXPECT_EQ(count(writes.movedOver, "34fsosc.config"), 1) << "the record was replaced under wine";
  EXPECT_GE(count(writes.inPlace, "GameData.config"), 1) << "the save's write is not in the trace";
  EXPECT_GE(count(writes.inPlace, "34fsosc.config"), 1)
      << "the offense's write is not in the trace";
}

// The program needs nothing beside it but Windows itself, and the DLL is a
// real one with the export.
TEST(WindowsFiles, TheProgramImportsSystemDllsOnlyAndTheDllExportsCheckInternet) {
  const Outcome program = e2e::Run({GLOAM_OBJDUMP, "-p", GamePath()}, "/", "", 20s);
  ASSERT_EQ(program.exitCode, 0) << program.err;
  std::vector<std::string> imports;
  const std::string marker = "DLL Name: ";
  for (size_t at = program.out.find(marker); at != std::string::npos;
       at = program.out.find(marker, at + 1)) {
    const size_t start = at + marker.size();
    imports.push_back(program.out.substr(start, program.out.find('\n', start) - start));
  }
  ASSERT_FALSE(imports.empty()) << "no import table read";
  for (std::string dll : imports) {
    for (char& c : dll) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool system = dll == "kernel32.dll" || dll == "msvcrt.dll" || dll == "user32.dll" ||
                        dll == "advapi32.dll" || dll.rfind("api-ms-win-", 0) == 0;
    EXPECT_TRUE(system) << "imports " << dll;
  }
  const Outcome library = e2e::Run({GLOAM_OBJDUMP, "-p", CompanionPath()}, "/", "", 20s);
  ASSERT_EQ(library.exitCode, 0) << library.err;
  EXPECT_NE(library.out.find("] CheckInternet\n"), std::string::npos)
      << "ServerHandler.dll does not export CheckInternet";
}

}  // namespace
}  // namespace e2e
