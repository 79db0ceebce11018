// Power cuts, from the system calls of the real game: it runs under strace
// while it sets up its files, creates a character, saves and commits
// offenses; the replay then builds every state a cut after any call can
// leave (power_cut.h) and checks that each data file is whole in all of
// them, and that nothing reaches the player's screen while a write is not
// yet on the disk. It does so in an empty folder, with the files linked
// into a synced folder (replaced there, that folder synced), and where they
// are written in place (a second name, a folder that takes no new entries:
// then synced before anything is shown). The checker itself is tried first
// on small made-up traces of a writer with one of its syncs left out.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "power_cut.h"
#include "prepared_folder.h"
#include "process.h"
#include "syscall_trace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

const char* const kNames[] = {"GameData.config", "README.txt", "34fsosc.config"};

// --- The checker on made-up traces -----------------------------------------

// Lines as strace writes them, for a writer of "/f/data" whose calls are
// given without pid and time.
std::vector<TracedCall> Made(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls) text += "7 10:00:00.000000 " + call + "\n";
  return ReadTrace(text);
}

const std::string kCreate =
    "openat(AT_FDCWD</f>, \"data.7-0.tmp\", O_WRONLY|O_CREAT|O_EXCL, 0644) = 3</f/data.7-0.tmp>";
const std::string kWrite = "write(3</f/data.7-0.tmp>, \"new\\n\", 4) = 4";
const std::string kSync = "fsync(3</f/data.7-0.tmp>) = 0";
const std::string kClose = "close(3</f/data.7-0.tmp>) = 0";
const std::string kRename = "rename(\"data.7-0.tmp\", \"data\") = 0";
const std::string kOpenFolder = "openat(AT_FDCWD</f>, \".\", O_RDONLY|O_DIRECTORY) = 4</f>";
const std::string kSyncFolder = "fsync(4</f>) = 0";
const std::string kCloseFolder = "close(4</f>) = 0";
const std::string kReport = "write(1<pipe:[9]>, \"Game Saved.\\n> \", 14) = 14";
const std::string kOpenInPlace =
    "openat(AT_FDCWD</f>, \"data\", O_WRONLY|O_NOFOLLOW|O_NONBLOCK) = 3</f/data>";
const std::string kTruncate = "ftruncate(3</f/data>, 0) = 0";
const std::string kWriteInPlace = "write(3</f/data>, \"new\\n\", 4) = 4";
const std::string kSyncInPlace = "fsync(3</f/data>) = 0";

struct MadeTrace {
  const char* name;
  std::vector<std::string> calls;
  bool inPlace;
  const char* fault;  // a piece of the first problem, or empty when it passes
};

void PrintTo(const MadeTrace& trace, std::ostream* os) { *os << trace.name; }

class PowerCutChecker : public ::testing::TestWithParam<MadeTrace> {};

TEST_P(PowerCutChecker, FindsWhatASyncLeftOutWouldLose) {
  const MadeTrace& trace = GetParam();
  const ReplayResult result =
      ReplayPowerCuts(Made(trace.calls), "/f", "/f", {{"/f/data", "old\n", ""}},
                      {{"/f/data", trace.inPlace}});
  ASSERT_EQ(result.finalContents.size(), 1u);
  EXPECT_EQ(result.finalContents[0], "new\n");
  EXPECT_EQ(result.reports, 1);
  if (*trace.fault == '\0') {
    EXPECT_EQ(result.problems, std::vector<std::string>{});
  } else {
    ASSERT_FALSE(result.problems.empty());
    EXPECT_NE(result.problems[0].find(trace.fault), std::string::npos) << result.problems[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    MadeTraces, PowerCutChecker,
    ::testing::Values(
        MadeTrace{"SyncedReplacement",
                  {kCreate, kWrite, kSync, kClose, kRename, kOpenFolder, kSyncFolder,
                   kCloseFolder, kReport},
                  false, ""},
        // Renamed before its bytes are on the disk: the name may lead to an
        // empty or half-written file.
        MadeTrace{"TemporaryNotSynced",
                  {kCreate, kWrite, kClose, kRename, kOpenFolder, kSyncFolder, kCloseFolder,
                   kReport},
                  false, "holding \"\""},
        // The rename may not have landed when "Game Saved." is shown.
        MadeTrace{"FolderNotSynced", {kCreate, kWrite, kSync, kClose, kRename, kReport}, false,
                  "while a cut can still leave /f/data holding \"old\\n\""},
        MadeTrace{"SyncedInPlace",
                  {kOpenInPlace, kTruncate, kWriteInPlace, kSyncInPlace, kClose, kReport}, true,
                  ""},
        MadeTrace{"InPlaceNotSynced", {kOpenInPlace, kTruncate, kWriteInPlace, kClose, kReport},
                  true, "while a cut can still leave /f/data"},
        // Written in place, a file tears as plain writing does: only a
        // replacement promises a whole file.
        MadeTrace{"InPlaceCheckedAsAReplacement",
                  {kOpenInPlace, kTruncate, kWriteInPlace, kSyncInPlace, kClose, kReport}, false,
                  "neither its old"}),
    [](const ::testing::TestParamInfo<MadeTrace>& info) { return std::string(info.param.name); });

TEST(PowerCutChecker, ReadsInterruptedCallsAndEscapedBytes) {
  const std::vector<TracedCall> calls = ReadTrace(
      "7 10:00:00.000001 write(3</f/x>, \"a\\\"b\\\\c\\x00\\t\\001, (d)\", 9 <unfinished ...>\n"
      "8 10:00:00.000002 +++ exited with 0 +++\n"
      "7 10:00:00.000003 <... write resumed>) = 9\n"
      "7 10:00:00.000004 openat(AT_FDCWD</f>, \"y\", O_RDONLY) = -1 ENOENT (No such file)\n"
      // A path that is not all printable ASCII ("/a $\xc3\xab", a folder
      // named with a non-ASCII letter) comes all in \xHH escapes.
      "7 10:00:00.000005 openat(AT_FDCWD</f>, \"z\", O_RDONLY) = 4<\\x2f\\x61\\x20\\x24\\xc3\\xab>\n"
      "7 10:00:00.000006 close(4<\\x2f\\x61\\x20\\x24\\xc3\\xab>) = 0\n");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].name, "write");
  ASSERT_EQ(calls[0].args.size(), 3u);
  EXPECT_EQ(StringArgument(calls[0].args[1]), std::string("a\"b\\c\0\t\1, (d)", 13));
  EXPECT_EQ(calls[0].result, 9);
  EXPECT_EQ(DescriptorArgument(calls[0].args[0]).path, "/f/x");
  EXPECT_EQ(calls[1].result, -1);
  EXPECT_EQ(calls[2].resultPath, "/a $\xc3\xab");
  EXPECT_EQ(DescriptorArgument(calls[3].args[0]).path, "/a $\xc3\xab");
  EXPECT_THROW(StringArgument("\"cut\"..."), std::runtime_error);
}

// --- The real game -----------------------------------------------------------

struct PowerCutRun {
  const char* name;
  // Prepares the game's folder (absolute, no links in it); returns the
  // names of the files there that are to be written in place.
  std::function<std::vector<std::string>(const std::string& folder)> prepare;
  bool unprivileged = false;
};

// Every regular file under the folder before the run, hard links grouped.
std::vector<StartingFile> Snapshot(const std::string& folder) {
  std::vector<StartingFile> files;
  std::map<std::pair<dev_t, ino_t>, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info;
    const std::string path = entry.path().string();
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    StartingFile file{path, ReadWhole(path).value_or(""), ""};
    const auto key = std::make_pair(info.st_dev, info.st_ino);
    const auto first = seen.find(key);
    if (first != seen.end()) {
      file.linkedTo = first->second;
    } else {
      seen[key] = path;
    }
    files.push_back(file);
  }
  return files;
}

void PrintTo(const PowerCutRun& run, std::ostream* os) { *os << run.name; }

class PowerCut : public ::testing::TestWithParam<PowerCutRun> {};

TEST_P(PowerCut, EveryCutLeavesWholeFilesAndNothingIsReportedEarly) {
  const PowerCutRun& run = GetParam();
  const std::string strace = FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace";
  const Outcome probe = e2e::Run({strace, "-o", "/dev/null", "true"}, "/", "", 10s);
  if (probe.exitCode != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.err;
  if (run.unprivileged && !MissingForUnprivilegedRuns().empty()) {
    GTEST_SKIP() << MissingForUnprivilegedRuns();
  }
  // The game plays in files/game; a row may put what its links lead to in
  // files/synced. The replay follows everything under files/.
  TempFolder scratch;
  const std::string files = fs::canonical(scratch.Path()).string() + "/files";
  const std::string folder = files + "/game";
  fs::create_directories(folder);
  fs::create_directory(files + "/synced");
  if (run.unprivileged) {
    fs::permissions(scratch.Path(), fs::perms::others_exec, fs::perm_options::add);
  }
  std::vector<std::string> inPlace = run.prepare(folder);
  const std::vector<StartingFile> before = Snapshot(files);

  std::vector<WatchedFile> watched;
  for (const StartingFile& file : before) {
    const bool written = std::find(inPlace.begin(), inPlace.end(),
                                   fs::path(file.path).filename().string()) != inPlace.end();
    watched.push_back({file.path, written});
  }
  for (const char* name : kNames) {
    const std::string path = folder + "/" + name;
    if (!fs::exists(fs::symlink_status(path))) watched.push_back({path, false});
  }

  const std::string tracePath = scratch / "trace";
  std::vector<std::string> argv = StraceCommand(tracePath);
  argv[0] = strace;
  const std::vector<std::string> game =
      run.unprivileged ? AsPlayer({GameForAnyUser()}) : std::vector<std::string>{GamePath()};
  argv.insert(argv.end(), game.begin(), game.end());
  const Outcome outcome =
      e2e::Run(argv, folder, "2\nOrc\nAyla\n/save\nshit\n/warp forest\n/save\nfuck\n", 30s);
  ASSERT_EQ(outcome.exitCode, 0) << Printable(outcome.out) << Printable(outcome.err);
  EXPECT_NE(outcome.out.find("Game Saved.\n> Banned word detected!"), std::string::npos)
      << Printable(outcome.out);
  EXPECT_EQ(outcome.out.find("Could not save game."), std::string::npos) << Printable(outcome.out);

  const ReplayResult result =
      ReplayPowerCuts(ReadTrace(ReadWhole(tracePath).value_or("")), folder, files, before,
                      watched);
  for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
  EXPECT_GT(result.reports, 10);
  for (size_t i = 0; i < watched.size(); ++i) {
    const std::string& path = watched[i].path;
    // The replay followed the run: it ends where the disk does.
    EXPECT_EQ(result.finalContents[i], ReadWhole(path)) << path;
    // The save and the record are written in the run; README.txt and a
    // second name only where the set-up or a link reaches them.
    const std::string name = fs::path(path).filename().string();
    const bool written = name == kNames[0] || name == kNames[2];
    if (watched[i].inPlace) {
      EXPECT_EQ(result.replacements[i], 0) << path << " was replaced";
      if (written) {
        EXPECT_GT(result.inPlaceWrites[i], 0) << path << " was not written in place";
      }
    } else if (written) {
      EXPECT_GT(result.replacements[i], 0) << path << " was never replaced";
      EXPECT_EQ(result.inPlaceWrites[i], 0) << path << " was written in place";
    }
  }
  EXPECT_EQ(ReadWhole(folder + "/GameData.config"),
            "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: Orc\nCharacter Name: Ayla\n"
            "Current Warp: Forest\n");
  EXPECT_EQ(ReadWhole(folder + "/34fsosc.config"), "Banned: False\nOffenses: 2\n");
}

INSTANTIATE_TEST_SUITE_P(
    RealGame, PowerCut,
    ::testing::Values(
        // From an empty folder: the set-up creates the files, then each is
        // replaced.
        PowerCutRun{"SetUpAndReplaced",
                    [](const std::string&) { return std::vector<std::string>{}; }},
        // Links to a synced folder: each file replaced in its own folder.
        PowerCutRun{"LinksToSyncedFolder",
                    [](const std::string& folder) {
                      const std::string synced = folder + "/../synced";
                      SetUpDataFiles(synced);
                      for (const char* name : kNames) {
                        fs::create_symlink(std::string("../synced/") + name, folder + "/" + name);
                      }
                      return std::vector<std::string>{};
                    }},
        // A second name for the save: written in place, both names kept.
        PowerCutRun{"SecondHardLinkInPlace",
            [](const std::string& folder) {
              SetUpDataFiles(folder);
              fs::create_hard_link(folder + "/GameData.config", folder + "/GameData.backup");
              return std::vector<std::string>{"GameData.config", "GameData.backup"};
            }},
        // A folder that takes no new entries: every file written in place.
        PowerCutRun{"FolderTakesNoNewEntries",
            [](const std::string& folder) {
              SetUpDataFiles(folder);
              for (const char* name : kNames) {
                if (chown((folder + "/" + name).c_str(), kPlayer, kPlayer) != 0) {
                  throw std::runtime_error("chown failed");
                }
              }
              fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
              return std::vector<std::string>{kNames[0], kNames[1], kNames[2]};
            },
            true}),
    [](const ::testing::TestParamInfo<PowerCutRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
