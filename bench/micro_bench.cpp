// In-process timings: the banned-word filter across line sizes, the ban
// record scan, and whole command-loop turns. Every benchmark that touches
// files runs in a fresh temporary working folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/command_loop.h"
#include "moderation/ban_record.h"
#include "moderation/banned_words.h"
#include "startup/game_state.h"

namespace fs = std::filesystem;

namespace {

// Swallows everything, as a terminal nobody reads would.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void NoPause(std::chrono::milliseconds) {}
void NoClear() {}

// For the life of one benchmark: a fresh temporary working folder, standard
// output discarded, pauses and screen clears skipped, a fresh game state.
class Scene {
 public:
  Scene() : previous_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "gloam-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    fs::current_path(folder_);
    savedOut_ = std::cout.rdbuf(&null_);
    ConsoleHooks hooks;
    hooks.pause = NoPause;
    hooks.clear = NoClear;
    SetConsoleHooks(hooks);
    gameState = GameState{};
  }
  ~Scene() {
    SetConsoleHooks(ConsoleHooks{});
    std::cout.rdbuf(savedOut_);
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  static void WriteRecord(const std::string& bytes) {
    std::ofstream file("34fsosc.config", std::ios::binary | std::ios::trunc);
    file << bytes;
  }

 private:
  fs::path previous_;
  fs::path folder_;
  NullBuffer null_;
  std::streambuf* savedOut_ = nullptr;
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
// 80 bytes (a typed line) up to 1 MiB, by factors of 8 in between.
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

  std::streambuf* savedIn = std::cin.rdbuf();
  for (auto _ : state) {
    std::istringstream lines(input);
    std::cin.rdbuf(lines.rdbuf());
    std::cin.clear();
    RunCommandLoop();
  }
  std::cin.rdbuf(savedIn);
  std::cin.clear();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * turns);
  state.counters["per_turn"] = benchmark::Counter(
      static_cast<double>(turns), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommandLoopTurn)->Arg(1)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
