#include "support/session.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "console/console.h"
#include "startup/game_state.h"
#include "startup/startup.h"
#include "support/files.h"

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

}  // namespace

void RecordClear() { std::cout << kClear; }

void RecordBox(const char* caption, const char* text) { std::cout << BoxShown(caption, text); }

void RecordPause(std::chrono::milliseconds duration) {
  // Without a fixture running there is no buffer to check. If "abc" was written but only "ab"
  // flushed, Pending() is 1 and the message shows "c".
  if (capturedOutput != nullptr && capturedOutput->Pending() != 0) {
    const size_t pending = capturedOutput->Pending();
    const std::string out = capturedOutput->str();
    ADD_FAILURE() << "a pause began with " << pending << " bytes not yet flushed: \""
                  << out.substr(out.size() - std::min(pending, out.size())) << "\"";
  }
  // No session of a test comes near this many.
  constexpr size_t kEndless = 100000;
  // The first 100000 pauses are recorded; the next one throws.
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

  scratch_.emplace("gloam-test-", support::Access::Umask);
  folder_ = scratch_->Path();
  // From here on relative file names, the game's and the helpers' alike, resolve inside the
  // scratch folder.
  inScratch_.emplace(folder_);

  redirectedIn_.emplace(std::cin, in_.rdbuf());
  redirectedOut_.emplace(std::cout, &out_);
  capturedOutput = &out_;
  redirectedErr_.emplace(std::cerr, err_.rdbuf());
}

void GameTest::TearDown() {
  redirectedIn_.reset();
  redirectedOut_.reset();
  // out_ goes with the fixture, so the global pointer must not outlive it.
  capturedOutput = nullptr;
  redirectedErr_.reset();
  SetConsoleHooks(ConsoleHooks{});
  SetStartupHooks(StartupHooks{});

  // Leaves the scratch folder before the next line deletes it.
  inScratch_.reset();
  scratch_.reset();
}

// Refills the buffer std::cin already reads from, so the redirection stays valid. std::cin keeps
// its own end-of-file state, hence its separate clear().
void GameTest::Input(const std::string& text) {
  in_.str(text);
  in_.clear();
  std::cin.clear();
}

// A missing file and an empty one both give ""; Exists tells them apart.
std::string GameTest::ReadFile(const std::string& name) {
  return support::ReadWhole(name).value_or(std::string());
}

void GameTest::WriteFile(const std::string& name, const std::string& bytes) {
  support::WriteWhole(name, bytes);
}

std::vector<std::string> GameTest::TemporaryFiles() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    // A file named just ".tmp" is not counted.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(name);
  }
  return found;
}

bool GameTest::Exists(const std::string& name) {
  std::error_code error;
  // The link itself is examined, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(name, error));
}
