// Crash consistency: the real game is killed with SIGKILL at random instants
// while it writes its data files (the start-up's file set-up, "/save",
// "/warp forest" and offenses), once a round over kChains chains of
// kRoundsPerChain rounds; in about a third of the rounds two copies run side
// by side in the same folder and each is killed at an instant of its own (so
// a run makes some hundreds of kills, and prints how many). After every kill each data file must hold a complete
// version, the one it held before the run or one a run could have written,
// never a torn one; and whatever temporary files the kills leave behind
// must not disturb the runs that follow, which clear them away.
//
// The choices (which file goes missing, the lines fed, the kill delays) come
// from one seed, printed at the start; set GLOAM_CRASH_SEED to replay one.
// The exact instants still depend on the scheduler.
#include <signal.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <memory>
#include <random>
#include <regex>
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

// One killed copy: what it was fed and when it was killed.
struct Copy {
  bool warp = false;  // the session opens with "/warp forest"
  int offenses = 0;   // lines with a banned word among the first saves
  std::chrono::microseconds delay{0};
  std::string input;
};

// One round: one copy, or two side by side.
struct Round {
  bool setUp = false;  // a data file was missing: start-up rewrites all three
  std::vector<Copy> copies;
};

Copy PlanCopy(std::mt19937_64& random, bool setUp) {
  Copy copy;
  copy.warp = !setUp && std::uniform_int_distribution<int>(0, 3)(random) == 0;
  copy.offenses = std::uniform_int_distribution<int>(0, 2)(random);
  // The file set-up is over within a few milliseconds of the first line;
  // the saves go on for as long as the run lives.
  copy.delay = std::chrono::microseconds(
      std::uniform_int_distribution<int>(0, setUp ? 3000 : 20000)(random));

  std::vector<std::string> lines(kSavesPerRun, "/save");
  const char* const offending[] = {"shit", "You are SHIT", "  fuck  "};
  for (int k = 0; k < copy.offenses; ++k) {
    lines[std::uniform_int_distribution<size_t>(0, 39)(random)] =
        offending[std::uniform_int_distribution<size_t>(0, 2)(random)];
  }
  // The two offenses may have drawn the same line.
  copy.offenses = 0;
  for (const std::string& line : lines) copy.offenses += line != "/save";

  copy.input = "3\n";
  if (copy.warp) copy.input += "/warp forest\n";
  for (const std::string& line : lines) copy.input += line + "\n";
  return copy;
}

Round PlanRound(std::mt19937_64& random, const std::string& folder) {
  Round round;
  if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
    fs::remove(folder + "/" + kNames[std::uniform_int_distribution<size_t>(0, 2)(random)]);
  }
  // Any missing file (all of them in the first round) makes the start-up
  // rewrite all three.
  for (const std::string& name : kNames) round.setUp |= !fs::exists(folder + "/" + name);
  const int copies = std::uniform_int_distribution<int>(0, 2)(random) == 0 ? 2 : 1;
  for (int i = 0; i < copies; ++i) round.copies.push_back(PlanCopy(random, round.setUp));
  return round;
}

// The records one copy writes when it starts from `start` offenses. Its own
// isBanned starts at 0 and rises after an offense that brings the count to
// 2 or more, so the record's "Banned:" line lags one offense behind.
std::vector<std::string> RecordsOf(const Copy& copy, int start) {
  std::vector<std::string> records;
  for (int k = 1; k <= copy.offenses; ++k) {
    records.push_back(Record(k >= 2 && start + k - 1 >= 2, start + k));
  }
  return records;
}

// Every version of each file that the round could have left: the old one,
// or one of those its copies write.
std::vector<std::string> CheckFiles(const Round& round, const Snapshot& before,
                                    const Snapshot& after) {
  std::vector<std::string> problems;
  auto complain = [&](FileIndex file) {
    problems.push_back(kNames[file] + " holds " + Shown(after[file]) + ", neither its old " +
                       Shown(before[file]) + " nor a version this round writes");
  };
  auto among = [](const std::optional<std::string>& file, const std::vector<std::string>& all) {
    return file && std::find(all.begin(), all.end(), *file) != all.end();
  };

  std::vector<std::string> saves = {kLoadedSave};
  if (round.setUp) saves.push_back(kDefaultSave);
  for (const Copy& copy : round.copies) {
    if (copy.warp) saves.push_back(kForestSave);
  }
  if (after[kSave] != before[kSave] && !among(after[kSave], saves)) complain(kSave);

  if (after[kReadme] != before[kReadme] &&
      !(round.setUp && after[kReadme] && IsReadmeText(*after[kReadme]))) {
    complain(kReadme);
  }

  // The counts a copy may start from: the old record's (or the fresh one's
  // after a set-up), and, with two copies, any count the other one wrote
  // before this one read the record. A second copy may also find the
  // other's set-up half done, with every file there but the old record
  // not yet rewritten, and set up nothing itself.
  const bool twins = round.copies.size() > 1;
  std::vector<int> starts;
  if (round.setUp || !before[kRecord]) starts.push_back(0);
  if ((!round.setUp || twins) && before[kRecord]) starts.push_back(OffensesIn(*before[kRecord]));
  std::vector<std::string> records;
  if (round.setUp) records.push_back(Record(false, 0));
  for (size_t pass = 0; pass < round.copies.size(); ++pass) {
    for (const Copy& copy : round.copies) {
      for (size_t s = 0, known = starts.size(); s < known; ++s) {
        for (const std::string& record : RecordsOf(copy, starts[s])) {
          if (std::find(records.begin(), records.end(), record) != records.end()) continue;
          records.push_back(record);
          if (twins) starts.push_back(OffensesIn(record));
        }
      }
    }
  }
  if (after[kRecord] != before[kRecord] && !among(after[kRecord], records)) complain(kRecord);
  return problems;
}

// A temporary file of one of the data files: NAME.PID-N.tmp. Sets the
// writer's process id.
bool IsTemporaryFile(const std::string& entry, pid_t& writer) {
  static const std::regex pattern(
      "(GameData\\.config|README\\.txt|34fsosc\\.config)\\.([1-9][0-9]*)-(0|[1-9][0-9]*)\\.tmp");
  std::smatch match;
  if (!std::regex_match(entry, match, pattern)) return false;
  writer = static_cast<pid_t>(std::stol(match[2].str()));
  return true;
}

bool StillRunning(pid_t process) { return kill(process, 0) == 0 || errno != ESRCH; }

struct ChainResult {
  int kills = 0;
  int doubleRounds = 0;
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

    std::vector<std::unique_ptr<Child>> games;
    for (const Copy& copy : round.copies) {
      games.push_back(
          std::make_unique<Child>(std::vector<std::string>{GamePath()}, folder.Path(), copy.input,
                                  InputEnd::StaysOpen));
    }
    // Start each clock where its copy's writing begins: at the first line
    // for the file set-up, after the menu's pause (and the warp's) for the
    // saves. A second copy may find the files set up already by the first.
    std::vector<Clock::time_point> killAt(games.size());
    for (size_t i = 0; i < games.size(); ++i) {
      const Copy& copy = round.copies[i];
      bool settingUp = round.setUp;
      const bool anchored = games[i]->Pump(Clock::now() + 20s, [&](const std::string& out) {
        if (out.find("Loading Save Data...\n") != std::string::npos) {
          settingUp = false;
          return true;
        }
        return round.setUp && out.find("CheckInternet called successfully!\n") != std::string::npos;
      });
      if (!anchored) {
        fail(roundIndex, "copy " + std::to_string(i) + " never reached its writes: " +
                             Printable(games[i]->Out()));
        return;
      }
      const auto pause = settingUp ? 0ms : copy.warp ? 1000ms : 500ms;
      killAt[i] = Clock::now() + pause + copy.delay;
    }
    // Kill each copy at its own instant, keeping the other's pipes moving.
    std::vector<size_t> order(games.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return killAt[x] < killAt[y]; });
    for (size_t i : order) {
      while (Clock::now() < killAt[i]) {
        for (auto& game : games) game->Pump(std::min(killAt[i], Clock::now() + 1ms));
      }
      games[i]->Signal(SIGKILL);
    }
    for (size_t i = 0; i < games.size(); ++i) {
      const Outcome outcome = games[i]->Wait();
      ++result.kills;
      if (outcome.signal != SIGKILL) {
        fail(roundIndex, "copy " + std::to_string(i) + " ended before its kill, exit code " +
                             std::to_string(outcome.exitCode) + ": " + Printable(outcome.out));
      }
      // Until its kill a copy never reports a write as failed.
      for (const char* failure : {"Could not save game.", "Setup incomplete"}) {
        if (outcome.out.find(failure) != std::string::npos) {
          fail(roundIndex, "copy " + std::to_string(i) + " said \"" + failure + "\": " +
                               Printable(outcome.out));
        }
      }
    }
    result.doubleRounds += games.size() > 1;

    const Snapshot after = Take(folder.Path());
    for (const std::string& problem : CheckFiles(round, before, after)) fail(roundIndex, problem);

    bool leftover = false;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      const std::string name = entry.path().filename().string();
      pid_t writer = 0;
      if (IsTemporaryFile(name, writer)) {
        leftover = true;
      } else if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) {
        fail(roundIndex, "unexpected entry " + name);
      }
    }
    result.killsLeavingTemporaryFiles += leftover;

    // A banned record would turn the next start away for 15 seconds; keep
    // the count, lift the ban.
    if (after[kRecord] && after[kRecord]->rfind("Banned: True", 0) == 0) {
      WriteWhole(folder / kNames[kRecord], Record(false, OffensesIn(*after[kRecord])));
    }
  }

  // A last run that is not killed, among the kills' leftovers, files of the
  // player's own at the fixed names temporary files once had, and with
  // README.txt missing, must set the files up, save and record as always,
  // clear the leftovers of runs that have ended and touch nothing else. A
  // leftover counts as one only once it has not changed for a minute: the
  // kills' are made that old.
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    pid_t writer = 0;
    if (IsTemporaryFile(entry.path().filename().string(), writer)) {
      fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(2));
    }
  }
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
    if (ReadWhole(folder / (data + ".tmp")) != "Level: 9\nCurr") {
      fail(finalRound, data + ".tmp, the player's own, was touched");
    }
  }
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    pid_t writer = 0;
    // A killed run's id taken since by another process keeps its leftover
    // for later; any other must be gone.
    if (IsTemporaryFile(name, writer) && !StillRunning(writer)) {
      fail(finalRound, name + " is still there");
    }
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
  int doubleRounds = 0;
  int leftovers = 0;
  for (const ChainResult& result : results) {
    kills += result.kills;
    doubleRounds += result.doubleRounds;
    leftovers += result.killsLeavingTemporaryFiles;
    for (const std::string& failure : result.failures) ADD_FAILURE() << failure;
  }
  std::printf("%d kills (%d rounds of two copies), %d rounds left a temporary file behind\n",
              kills, doubleRounds, leftovers);
  EXPECT_EQ(kills, kChains * kRoundsPerChain + doubleRounds);
  EXPECT_GT(doubleRounds, 0);
  // Proof that the kills did land inside writes, not only between them.
  EXPECT_GT(leftovers, 0);
}

}  // namespace
}  // namespace e2e
