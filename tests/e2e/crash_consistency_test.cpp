// Crash consistency: the real game is killed with SIGKILL at random instants
// while it writes its data files (the start-up's file set-up, "/save",
// "/warp forest" and offenses), about 200 times. After every kill each data
// file must hold a complete version, the one it held before the run or one
// the run could have written, never a torn one; and whatever temporary
// files the kills leave behind must not disturb the runs that follow.
//
// The choices (which file goes missing, the lines fed, the kill delays) come
// from one seed, printed at the start; set GLOAM_CRASH_SEED to replay one.
// The exact instants still depend on the scheduler.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "support/expected_texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

constexpr uint64_t kDefaultSeed = 20240521;
// Chains of runs go side by side, each in a folder of its own, because every
// run that reaches the command loop sits through the menu's half-second
// pause before it saves anything.
constexpr int kChains = 10;
constexpr int kRoundsPerChain = 20;
constexpr int kSavesPerRun = 3000;  // far more than a run gets through before its kill

const std::array<std::string, 3> kNames = {"GameData.config", "README.txt", "34fsosc.config"};
enum FileIndex { kSave = 0, kReadme = 1, kRecord = 2 };

// "Load Game" straight after start-up: no race, no name.
const std::string kLoadedSave =
    "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \nCurrent Warp: None\n";
const std::string kForestSave =
    "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \nCurrent Warp: Forest\n";

std::string Record(bool banned, int offenses) {
  if (banned) {
    return "Banned: True\nOffenses: " + std::to_string(offenses) +
           "\nBan Code: HR7PLM5 (Harassment)";
  }
  return "Banned: False\nOffenses: " + std::to_string(offenses) + "\n";
}

// The count in a record this test has already found whole.
int OffensesIn(const std::string& record) {
  const std::string key = "Offenses: ";
  const size_t at = record.find(key);
  return at == std::string::npos ? 0 : std::atoi(record.c_str() + at + key.size());
}

using Snapshot = std::array<std::optional<std::string>, 3>;

Snapshot Take(const std::string& folder) {
  Snapshot files;
  for (size_t i = 0; i < kNames.size(); ++i) files[i] = ReadWhole(folder + "/" + kNames[i]);
  return files;
}

std::string Shown(const std::optional<std::string>& file) {
  return file ? "\"" + Printable(*file) + "\"" : std::string("(no file)");
}

// One killed run: what it was fed and when it was killed.
struct Round {
  bool setUp = false;  // a data file was removed: start-up rewrites all three
  bool warp = false;   // the session opens with "/warp forest"
  int offenses = 0;    // lines with a banned word among the first saves
  std::chrono::microseconds delay{0};
  std::string input;
};

Round PlanRound(std::mt19937_64& random, const std::string& folder) {
  Round round;
  if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
    fs::remove(folder + "/" + kNames[std::uniform_int_distribution<size_t>(0, 2)(random)]);
  }
  // Any missing file (all of them in the first round) makes the start-up
  // rewrite all three.
  for (const std::string& name : kNames) round.setUp |= !fs::exists(folder + "/" + name);
  round.warp = !round.setUp && std::uniform_int_distribution<int>(0, 3)(random) == 0;
  round.offenses = std::uniform_int_distribution<int>(0, 2)(random);
  // The file set-up is over within a few milliseconds of the first line;
  // the saves go on for as long as the run lives.
  round.delay = std::chrono::microseconds(
      std::uniform_int_distribution<int>(0, round.setUp ? 3000 : 20000)(random));

  std::vector<std::string> lines(kSavesPerRun, "/save");
  const char* const offending[] = {"shit", "You are SHIT", "  fuck  "};
  for (int k = 0; k < round.offenses; ++k) {
    lines[std::uniform_int_distribution<size_t>(0, 39)(random)] =
        offending[std::uniform_int_distribution<size_t>(0, 2)(random)];
  }
  // The two offenses may have drawn the same line.
  round.offenses = 0;
  for (const std::string& line : lines) round.offenses += line != "/save";

  round.input = "3\n";
  if (round.warp) round.input += "/warp forest\n";
  for (const std::string& line : lines) round.input += line + "\n";
  return round;
}

// Every version of each file that the run could have left: the old one, or
// one of those the run writes.
std::vector<std::string> CheckFiles(const Round& round, const Snapshot& before,
                                    const Snapshot& after) {
  std::vector<std::string> problems;
  auto complain = [&](FileIndex file) {
    problems.push_back(kNames[file] + " holds " + Shown(after[file]) + ", neither its old " +
                       Shown(before[file]) + " nor a version this run writes");
  };

  std::vector<std::string> saves = {kLoadedSave};
  if (round.setUp) saves.push_back(kDefaultSave);
  if (round.warp) saves.push_back(kForestSave);
  if (after[kSave] != before[kSave] &&
      !(after[kSave] && std::find(saves.begin(), saves.end(), *after[kSave]) != saves.end())) {
    complain(kSave);
  }

  if (after[kReadme] != before[kReadme] &&
      !(round.setUp && after[kReadme] && IsReadmeText(*after[kReadme]))) {
    complain(kReadme);
  }

  // The count this run starts from; the run's own isBanned starts at 0 and
  // rises after an offense that brings the count to 2 or more, so the
  // record's "Banned:" line lags one offense behind.
  const int start = round.setUp || !before[kRecord] ? 0 : OffensesIn(*before[kRecord]);
  std::vector<std::string> records;
  if (round.setUp) records.push_back(Record(false, 0));
  for (int k = 1; k <= round.offenses; ++k) {
    records.push_back(Record(k >= 2 && start + k - 1 >= 2, start + k));
  }
  if (after[kRecord] != before[kRecord] &&
      !(after[kRecord] &&
        std::find(records.begin(), records.end(), *after[kRecord]) != records.end())) {
    complain(kRecord);
  }
  return problems;
}

struct ChainResult {
  int kills = 0;
  int killsLeavingTemporaryFiles = 0;
  std::vector<std::string> failures;
};

void RunChain(int chain, uint64_t seed, ChainResult& result) {
  std::seed_seq seeds{seed, static_cast<uint64_t>(chain)};
  std::mt19937_64 random(seeds);
  TempFolder folder;
  auto fail = [&](int roundIndex, const std::string& what) {
    std::ostringstream message;
    message << "chain " << chain << ", round " << roundIndex << " (seed " << seed << ", folder "
            << folder.Path() << "): " << what;
    result.failures.push_back(message.str());
    folder.Keep();
  };

  for (int roundIndex = 0; roundIndex < kRoundsPerChain; ++roundIndex) {
    const Round round = PlanRound(random, folder.Path());
    const Snapshot before = Take(folder.Path());

    Child game({GamePath()}, folder.Path(), round.input, false);
    // Start the clock where the writing begins: at the first line for the
    // file set-up, after the menu's pause (and the warp's) for the saves.
    const std::string anchor =
        round.setUp ? "CheckInternet called successfully!\n" : "Loading Save Data...\n";
    const bool anchored = game.Pump(Clock::now() + 20s, [&](const std::string& out) {
      return out.find(anchor) != std::string::npos;
    });
    if (!anchored) {
      fail(roundIndex,
           "the run never showed \"" + Printable(anchor) + "\": " + Printable(game.Out()));
      return;
    }
    const auto pause = round.setUp ? 0ms : round.warp ? 1000ms : 500ms;
    game.Pump(Clock::now() + pause + round.delay);
    game.Signal(SIGKILL);
    const Outcome outcome = game.Wait();
    ++result.kills;
    if (outcome.signal != SIGKILL) {
      fail(roundIndex, "the run ended before its kill, exit code " +
                           std::to_string(outcome.exitCode) + ": " + Printable(outcome.out));
    }

    const Snapshot after = Take(folder.Path());
    for (const std::string& problem : CheckFiles(round, before, after)) fail(roundIndex, problem);

    bool leftover = false;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      const std::string name = entry.path().filename().string();
      bool known = false;
      for (const std::string& data : kNames) {
        if (name == data) known = true;
        if (name == data + ".tmp") known = leftover = true;
      }
      if (!known) fail(roundIndex, "unexpected entry " + name);
    }
    result.killsLeavingTemporaryFiles += leftover;

    // A banned record would turn the next start away for 15 seconds; keep
    // the count, lift the ban.
    if (after[kRecord] && after[kRecord]->rfind("Banned: True", 0) == 0) {
      WriteWhole(folder / kNames[kRecord], Record(false, OffensesIn(*after[kRecord])));
    }
  }

  // A last run that is not killed, among temporary files of every name (the
  // kills' own, made certain here) and with README.txt missing, must set the
  // files up, save and record as always, and sweep up what it replaces.
  for (const std::string& data : kNames) WriteWhole(folder / (data + ".tmp"), "Level: 9\nCurr");
  fs::remove(folder / kNames[kReadme]);
  const Outcome last = RunGame(folder.Path(), "3\n/warp forest\n/save\nshit\n", 20s);
  const int finalRound = kRoundsPerChain;
  if (last.timedOut || last.exitCode != 0) {
    fail(finalRound, "the last run did not end with exit code 0: " + Printable(last.out));
  }
  for (const char* text :
       {"    Setup Complete.\n", "> Game Saved.\n",
        "> Banned word detected!\nCurrent warnings: 1\nWarnings until ban: 2\n"}) {
    if (last.out.find(text) == std::string::npos) {
      fail(finalRound,
           "the last run did not print \"" + Printable(text) + "\": " + Printable(last.out));
    }
  }
  const Snapshot files = Take(folder.Path());
  if (files[kSave] != kForestSave) fail(finalRound, "save file " + Shown(files[kSave]));
  if (!files[kReadme] || !IsReadmeText(*files[kReadme])) {
    fail(finalRound, "README.txt " + Shown(files[kReadme]));
  }
  if (files[kRecord] != Record(false, 1)) fail(finalRound, "ban record " + Shown(files[kRecord]));
  for (const std::string& data : kNames) {
    if (fs::exists(folder / (data + ".tmp"))) fail(finalRound, data + ".tmp is still there");
  }
}

uint64_t Seed() {
  const char* chosen = std::getenv("GLOAM_CRASH_SEED");
  return chosen != nullptr ? std::strtoull(chosen, nullptr, 10) : kDefaultSeed;
}

TEST(CrashConsistency, KilledRunsLeaveWholeFilesAndHarmlessLeftovers) {
  const uint64_t seed = Seed();
  std::printf("crash-consistency seed: %llu (GLOAM_CRASH_SEED=%llu replays it)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  std::fflush(stdout);

  std::vector<ChainResult> results(kChains);
  std::vector<std::thread> chains;
  for (int chain = 0; chain < kChains; ++chain) {
    chains.emplace_back([chain, seed, &results] {
      try {
        RunChain(chain, seed, results[chain]);
      } catch (const std::exception& error) {
        results[chain].failures.push_back("chain " + std::to_string(chain) + ": " + error.what());
      }
    });
  }
  for (std::thread& chain : chains) chain.join();

  int kills = 0;
  int leftovers = 0;
  for (const ChainResult& result : results) {
    kills += result.kills;
    leftovers += result.killsLeavingTemporaryFiles;
    for (const std::string& failure : result.failures) ADD_FAILURE() << failure;
  }
  std::printf("%d kills, %d of them left a temporary file behind\n", kills, leftovers);
  EXPECT_EQ(kills, kChains * kRoundsPerChain);
  // Proof that the kills did land inside writes, not only between them.
  EXPECT_GT(leftovers, 0);
}

}  // namespace
}  // namespace e2e
