// In-process timings: the banned-word filter across line sizes, the ban
// record scan, and whole command-loop turns. Every benchmark that touches
// files runs in a fresh temporary working folder.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/command_loop.h"
#include "moderation/ban_record.h"
#include "moderation/banned_words.h"
#include "startup/game_state.h"
#include "support/files.h"
#include "support/folders.h"
#include "support/quiet_console.h"
#include "support/streams.h"

namespace {

// For the life of one benchmark: a fresh temporary working folder, standard
// output discarded, pauses and screen clears skipped, a fresh game state.
class Scene {
 public:
  Scene() : folder_("gloam-bench-"), inside_(folder_.Path()), out_(std::cout, &null_) {
    support::QuietConsole();
    gameState = GameState{};
  }
  ~Scene() { SetConsoleHooks(ConsoleHooks{}); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  static void WriteRecord(const std::string& bytes) { support::WriteWhole("34fsosc.config", bytes); }

 private:
  support::TempFolder folder_;
  support::WorkingFolder inside_;
  support::NullBuffer null_;
  support::Redirect out_;
};

const char* const kDefaultRecord = "Banned: False\nOffenses: 0\n";
const char* const kBannedRecord = "Banned: True\nOffenses: 3\nBan Code: HR7PLM5 (Harassment)";

// Chat of the given length with no banned word in it, so the filter has to
// look at every token; several tokens are near misses ("Shitty", "fuk").
std::string CleanChat(size_t length) {
  static const std::string words =
      "well met traveller SHITTY weather fuk the Forest is Shot through with fog ";
  std::string line;
  line.reserve(length);
  while (line.size() < length) line += words;
  line.resize(length);
  return line;
}

void BM_ContainsBannedWord(benchmark::State& state) {
  const std::vector<std::string> words = BuildBannedWords();
  const std::string line = CleanChat(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ContainsBannedWord(line, words));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// 80 bytes (a typed line), 512 bytes to 256 KiB by factors of 8, and 1 MiB
// (the powers of the multiplier between the two ends of the range).
BENCHMARK(BM_ContainsBannedWord)->RangeMultiplier(8)->Range(80, 1 << 20);

void BM_CheckBanRecord(benchmark::State& state, const char* record) {
  Scene scene;
  Scene::WriteRecord(record);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckBanRecord());
  }
}
BENCHMARK_CAPTURE(BM_CheckBanRecord, default_record, kDefaultRecord);
BENCHMARK_CAPTURE(BM_CheckBanRecord, banned_record, kBannedRecord);

// N chat lines through one entry of the command loop, which returns at the
// end of its input; per_turn is the time of one turn (ban gate, prompt, read,
// filter, echo).
void BM_CommandLoopTurn(benchmark::State& state) {
  Scene scene;
  Scene::WriteRecord(kDefaultRecord);
  gameState.characterName = "Ayla";
  const int64_t turns = state.range(0);
  std::string input;
  for (int64_t i = 0; i < turns; ++i) input += "hello there, how fares the Forest today?\n";

  for (auto _ : state) {
    std::istringstream lines(input);
    const support::Redirect in(std::cin, lines.rdbuf());
    RunCommandLoop();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * turns);
  state.counters["per_turn"] = benchmark::Counter(
      static_cast<double>(turns), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommandLoopTurn)->Arg(1)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
