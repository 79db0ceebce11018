// The plain-writing table (plain_writing.h), its rows of sandboxes: pid
// namespaces, a Landlock sandbox that lets nothing be removed.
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

// "Load Game" straight after start-up: no race, no name.
const std::string kLoadedSave =
    "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \nCurrent Warp: None\n";

// Why pid namespaces cannot be made here, or empty.
std::string PidNamespacesMissing() {
  if (geteuid() != 0) return "needs root, for pid namespaces";
  if (FindProgram("unshare").empty()) return "needs unshare (util-linux)";
  const Outcome probe = Run({"unshare", "--pid", "--fork", "--mount-proc", "true"}, "/", "", 5s);
  if (probe.exitCode != 0) return "cannot make a pid namespace here: " + probe.err;
  return std::string();
}

// One copy saves in a loop, with an offense now and then, while others
// start again and again in pid namespaces of their own, where its process
// id means nothing: each start-up looks for leftovers while the saving
// copy's temporary may be there. The saves go on until all the start-ups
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
    Case("CopiesInOtherPidNamespaces",
          [](Place& place) {
            const std::string why = PidNamespacesMissing();
            if (!why.empty()) return why;
            SetUpDataFiles(place.game);
            return std::string();
          },
          nullptr)
         .Offenses(0)
         .PlayedBy(SaveWhileOthersStartUnseen),
    // No save yet, and every temporary name the game's own process id
    // gives (1, in a pid namespace: a container) taken by a stray folder:
    // the files are created at their own names.
    Case("EveryTemporaryNameTakenWithNoSave",
         [](Place& place) {
           const std::string why = PidNamespacesMissing();
           if (!why.empty()) return why;
           for (unsigned n = 0; n < 64; ++n) {
             fs::create_directory(place.Game("GameData.config.1-" + std::to_string(n) + ".tmp"));
           }
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           EXPECT_TRUE(IsReadmeText(ReadWhole(place.Game("README.txt")).value_or("")));
         })
        .InItsOwnPidNamespace(),
    // A sandbox that lets nothing be removed (Landlock without
    // REMOVE_FILE): the set-up creates each file at its own name, each
    // later write goes in place, and nothing is left beside them.
    Case("SandboxLettingNothingBeRemoved",
         [](Place&) {
           const Outcome probe = Run({GLOAM_LANDLOCKED_PATH, "/bin/true"}, "/", "", 5s);
           if (probe.exitCode == 77) return std::string("this kernel has no Landlock");
           if (probe.exitCode != 0) return "cannot make a Landlock sandbox: " + probe.err;
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectNothingLeftBehind(place);
         })
        .Landlocked(),
    // A stray entry at the first temporary names the game's process id
    // gives (1, in a pid namespace): stepped past, and the files replaced.
    Case("StrayTemporaryNamesSteppedPast",
         [](Place& place) {
           const std::string why = PidNamespacesMissing();
           if (!why.empty()) return why;
           SetUpDataFiles(place.game);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             WriteWhole(place.Game(std::string(name) + ".1-0.tmp"), "stray\n");
             fs::create_directory(place.Game(std::string(name) + ".1-1.tmp"));
           }
           NoteInodes(place);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectReplaced(place, true);
           EXPECT_EQ(ReadWhole(place.Game("GameData.config.1-0.tmp")), "stray\n");
           EXPECT_TRUE(fs::is_directory(place.Game("34fsosc.config.1-1.tmp")));
         })
        .InItsOwnPidNamespace(),
};

INSTANTIATE_TEST_SUITE_P(Sandboxes, PlainWritingSucceeds, ::testing::ValuesIn(kRows),
                         RowName);

}  // namespace
}  // namespace e2e
