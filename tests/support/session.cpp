#include "support/session.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>

#include "console/console.h"
#include "startup/game_state.h"
#include "startup/startup.h"

namespace fs = std::filesystem;

const char* const kClear = "<CLEAR>";

std::vector<std::chrono::milliseconds>& RecordedPauses() {
  static std::vector<std::chrono::milliseconds> pauses;
  return pauses;
}

std::string BoxShown(const std::string& caption, const std::string& text) {
  return "<BOX " + caption + " | " + text + ">";
}

namespace {

// The running fixture's captured standard output.
const CapturedOutput* capturedOutput = nullptr;

void RecordClear() { std::cout << kClear; }

std::string MakeTemporaryFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    fs::path candidate = fs::temp_directory_path() / ("gloam-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate.string();
  }
}

}  // namespace

void RecordBox(const char* caption, const char* text) { std::cout << BoxShown(caption, text); }

void RecordPause(std::chrono::milliseconds duration) {
  if (capturedOutput != nullptr && capturedOutput->Pending() != 0) {
    const size_t pending = capturedOutput->Pending();
    const std::string out = capturedOutput->str();
    ADD_FAILURE() << "a pause began with " << pending << " bytes not yet flushed: \""
                  << out.substr(out.size() - std::min(pending, out.size())) << "\"";
  }
  // No session of a test comes near this many.
  constexpr size_t kEndless = 100000;
  if (RecordedPauses().size() >= kEndless) {
    throw std::runtime_error("a session paused " + std::to_string(kEndless) +
                             " times: a loop without end?");
  }
  RecordedPauses().push_back(duration);
}

void GameTest::SetUp() {
  gameState = GameState{};
  RecordedPauses().clear();
  ConsoleHooks hooks;
  hooks.pause = RecordPause;
  hooks.clear = RecordClear;
  SetConsoleHooks(hooks);
  StartupHooks startupHooks;
  startupHooks.errorBox = RecordBox;
  SetStartupHooks(startupHooks);

  previousFolder_ = fs::current_path().string();
  folder_ = MakeTemporaryFolder();
  fs::current_path(folder_);

  savedIn_ = std::cin.rdbuf(in_.rdbuf());
  savedOut_ = std::cout.rdbuf(&out_);
  capturedOutput = &out_;
  savedErr_ = std::cerr.rdbuf(err_.rdbuf());
  std::cin.clear();
}

void GameTest::TearDown() {
  std::cin.rdbuf(savedIn_);
  std::cout.rdbuf(savedOut_);
  capturedOutput = nullptr;
  std::cerr.rdbuf(savedErr_);
  std::cin.clear();
  SetConsoleHooks(ConsoleHooks{});
  SetStartupHooks(StartupHooks{});

  fs::current_path(previousFolder_);
  std::error_code error;
  // Tests may have taken permissions away; give them back before removal.
  for (auto it = fs::recursive_directory_iterator(folder_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(folder_, error);
}

void GameTest::Input(const std::string& text) {
  in_.str(text);
  in_.clear();
  std::cin.clear();
}

std::string GameTest::ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void GameTest::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::vector<std::string> GameTest::TemporaryFiles() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(name);
  }
  return found;
}

bool GameTest::Exists(const std::string& name) {
  std::error_code error;
  return fs::exists(fs::symlink_status(name, error));
}
