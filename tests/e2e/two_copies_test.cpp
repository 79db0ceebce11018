// Two copies of the real game in one folder, side by side, as a player who
// starts it twice has them: starting together in an empty folder, saving
// hundreds of times each, and committing offenses. No write may be reported
// failed that did not fail, every data file must be whole whenever anyone
// looks at it, and the last complete write of the record wins.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "support/expected_texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

const char* const kNames[] = {"GameData.config", "README.txt", "34fsosc.config"};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Pumps both copies until both have ended or the deadline has passed.
void PumpBoth(Child& a, Child& b, Clock::time_point deadline) {
  while ((a.Running() || b.Running()) && Clock::now() < deadline) {
    a.Pump(std::min(deadline, Clock::now() + 2ms));
    b.Pump(std::min(deadline, Clock::now() + 2ms));
  }
}

// Entries other than the three data files.
std::vector<std::string> Strays(const std::string& folder) {
  std::vector<std::string> strays;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
      strays.push_back(name);
    }
  }
  return strays;
}

std::string Record(int offenses) {
  return "Banned: False\nOffenses: " + std::to_string(offenses) + "\n";
}

// Reads the data files over and over while the copies run; every version
// read must be one of those the copies write.
class Watcher {
 public:
  Watcher(std::string folder, std::map<std::string, std::set<std::string>> versions)
      : folder_(std::move(folder)), versions_(std::move(versions)), thread_([this] { Run(); }) {}
  ~Watcher() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<std::string>& Problems() const { return problems_; }
  long Reads() const { return reads_; }

 private:
  void Run() {
    while (!stop_) {
      for (const auto& [name, allowed] : versions_) {
        const std::optional<std::string> bytes = ReadWhole(folder_ + "/" + name);
        ++reads_;
        if (bytes && allowed.count(*bytes) == 0 && problems_.size() < 5) {
          problems_.push_back(name + " read as \"" + Printable(*bytes) + "\"");
        }
      }
    }
  }

  std::string folder_;
  std::map<std::string, std::set<std::string>> versions_;
  std::vector<std::string> problems_;
  long reads_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(TwoCopies, StartingTogetherInAnEmptyFolderBothSetUpCleanly) {
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder folder;
    Watcher watcher(folder.Path(), {{"GameData.config", {kDefaultSave}},
                                    {"34fsosc.config", {kDefaultRecord}}});
    // The end of input at the menu ends each copy.
    Child a({GamePath()}, folder.Path(), "", InputEnd::Closes);
    Child b({GamePath()}, folder.Path(), "", InputEnd::Closes);
    PumpBoth(a, b, Clock::now() + 20s);
    const Outcome first = a.Wait();
    const Outcome second = b.Wait();
    watcher.Stop();
    for (const Outcome* run : {&first, &second}) {
      EXPECT_EQ(run->exitCode, 0) << Printable(run->out);
      EXPECT_EQ(Count(run->out, "Setup incomplete"), 0u) << Printable(run->out);
      EXPECT_TRUE(run->out.find("    Setup Complete.\n") != std::string::npos ||
                  run->out.find(" All files already exist. No setup needed.\n") !=
                      std::string::npos)
          << Printable(run->out);
    }
    EXPECT_EQ(watcher.Problems(), std::vector<std::string>{});
    EXPECT_EQ(ReadWhole(folder / "GameData.config"), kDefaultSave);
    EXPECT_EQ(ReadWhole(folder / "34fsosc.config"), kDefaultRecord);
    const auto readme = ReadWhole(folder / "README.txt");
    EXPECT_TRUE(readme && IsReadmeText(*readme));
    EXPECT_EQ(Strays(folder.Path()), std::vector<std::string>{});
    if (HasFailure()) return;
  }
}

// Each copy saves 600 times and commits 60 offenses in between, at the same
// time as the other. Their offense counts start far apart (and below the
// ban), so every record either writes is its own.
TEST(TwoCopies, SavesAndOffensesSideBySideAllLandWhole) {
  TempFolder folder;
  const std::string forestSave =
      "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \nCurrent Warp: Forest\n";
  const std::string noneSave =
      "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \nCurrent Warp: None\n";
  ASSERT_EQ(RunGame(folder.Path(), "", 20s).exitCode, 0);

  constexpr int kSaves = 600;
  constexpr int kOffenses = 60;
  const int starts[2] = {-1000, -500};
  std::set<std::string> records = {Record(starts[0]), Record(starts[1])};
  std::vector<std::string> inputs;
  for (int copy = 0; copy < 2; ++copy) {
    for (int k = 1; k <= kOffenses; ++k) records.insert(Record(starts[copy] + k));
    std::string input = "3\n";
    if (copy == 0) input += "/warp forest\n";
    for (int i = 0; i < kSaves; ++i) {
      input += "/save\n";
      if (i % 10 == 5) input += "you are shit\n";
    }
    inputs.push_back(input);
  }

  // Each copy reads its own count at start-up: give the first its count,
  // wait until it has read it, then give the second its own. The first
  // sits through the menu's pause and the warp's, the second only through
  // the menu's, half a second later: their saves begin together.
  WriteWhole(folder / "34fsosc.config", Record(starts[0]));
  Child a({GamePath()}, folder.Path(), inputs[0], InputEnd::Closes);
  ASSERT_TRUE(a.Pump(Clock::now() + 20s, [](const std::string& out) {
    return out.find("Loading Save Data...\n") != std::string::npos;
  })) << Printable(a.Out());
  const Clock::time_point loaded = Clock::now();
  WriteWhole(folder / "34fsosc.config", Record(starts[1]));
  a.Pump(loaded + 500ms);
  Watcher watcher(folder.Path(), {{"GameData.config", {kDefaultSave, forestSave, noneSave}},
                                  {"34fsosc.config", records}});
  Child b({GamePath()}, folder.Path(), inputs[1], InputEnd::Closes);
  PumpBoth(a, b, Clock::now() + 60s);
  const Outcome first = a.Wait();
  const Outcome second = b.Wait();
  watcher.Stop();

  for (const Outcome* run : {&first, &second}) {
    EXPECT_EQ(run->exitCode, 0);
    EXPECT_EQ(Count(run->out, "Game Saved.\n"), static_cast<size_t>(kSaves));
    EXPECT_EQ(Count(run->out, "Could not save game."), 0u);
    EXPECT_EQ(Count(run->out, "Banned word detected!\n"), static_cast<size_t>(kOffenses));
  }
  EXPECT_EQ(watcher.Problems(), std::vector<std::string>{});
  EXPECT_GT(watcher.Reads(), 100);
  // Whichever copy wrote last, its last save and its last record are there.
  const auto save = ReadWhole(folder / "GameData.config");
  EXPECT_TRUE(save == forestSave || save == noneSave) << Printable(save.value_or("(none)"));
  const auto record = ReadWhole(folder / "34fsosc.config");
  EXPECT_TRUE(record == Record(starts[0] + kOffenses) || record == Record(starts[1] + kOffenses))
      << Printable(record.value_or("(none)"));
  EXPECT_EQ(Strays(folder.Path()), std::vector<std::string>{});
}

// Offenses taking turns between two copies that both wait at their
// prompts: every record write lands, and the file holds the latest one.
TEST(TwoCopies, OffensesTakingTurnsEachLeaveTheLatestRecord) {
  TempFolder folder;
  ASSERT_EQ(RunGame(folder.Path(), "", 20s).exitCode, 0);
  const int starts[2] = {-100, -50};
  std::vector<std::unique_ptr<Child>> copies;
  for (int copy = 0; copy < 2; ++copy) {
    WriteWhole(folder / "34fsosc.config", Record(starts[copy]));
    copies.push_back(std::make_unique<Child>(std::vector<std::string>{GamePath()}, folder.Path(),
                                             "3\n", InputEnd::StaysOpen));
    // At the loop's prompt, once the menu's pause is over.
    ASSERT_TRUE(copies.back()->Pump(Clock::now() + 20s, [](const std::string& out) {
      const size_t loading = out.find("Loading Save Data...\n");
      return loading != std::string::npos && out.find("> ", loading) != std::string::npos;
    })) << Printable(copies.back()->Out());
  }
  int counts[2] = {starts[0], starts[1]};
  for (int turn = 0; turn < 12; ++turn) {
    const int copy = turn % 3 == 1 ? 1 : 0;
    Child& child = *copies[copy];
    const size_t before = Count(child.Out(), "Banned word detected!\n");
    child.Send("fuck\n");
    ++counts[copy];
    // The record is written after the warning and before the next prompt.
    ASSERT_TRUE(child.Pump(Clock::now() + 10s, [&](const std::string& out) {
      return Count(out, "Banned word detected!\n") > before && out.size() >= 2 &&
             out.compare(out.size() - 2, 2, "> ") == 0;
    })) << Printable(child.Out());
    EXPECT_EQ(ReadWhole(folder / "34fsosc.config"), Record(counts[copy])) << "turn " << turn;
  }
  for (auto& copy : copies) {
    const Outcome run = copy->Wait();
    EXPECT_EQ(run.exitCode, 0);
  }
}

}  // namespace
}  // namespace e2e
