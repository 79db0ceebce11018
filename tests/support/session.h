// In-process test harness: a fresh temporary working folder, standard input
// fed from a string, standard output and error captured, pauses recorded
// instead of slept, screen clears and error boxes shown as visible markers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/folders.h"
#include "support/on_disk.h"
#include "support/streams.h"

// What a recorded screen clear looks like in captured output.
extern const char* const kClear;

// Every pause requested since the fixture started, in order.
std::vector<std::chrono::milliseconds>& RecordedPauses();

// Standard output as the harness captures it: the bytes written, and how
// many of them had been flushed when the stream was last synchronised.
class CapturedOutput : public std::stringbuf {
 public:
  // Bytes written since the last flush.
  size_t Pending() const { return Written() - flushed_; }
  void Clear() {
    str("");
    flushed_ = 0;
  }

 protected:
  int sync() override {
    flushed_ = Written();
    return 0;
  }

 private:
  // Written from the start and never sought, so the put area begins at the
  // first byte.
  size_t Written() const { return static_cast<size_t>(pptr() - pbase()); }
  size_t flushed_ = 0;
};

// The harness's screen clear: kClear in the captured output.
void RecordClear();

// What the harness's pause stand-ins do instead of sleeping: record the
// pause, and fail the test when it begins with output not yet flushed (the
// player would look at the old screen until the pause is over). A session
// that pauses without end (a loop that no longer reads its input) is ended
// at once with an exception rather than left to fill the memory.
void RecordPause(std::chrono::milliseconds duration);

// What a recorded error box looks like in captured output.
std::string BoxShown(const std::string& caption, const std::string& text);
// The harness's error box: shown in the captured output as BoxShown, and
// dismissed at once.
void RecordBox(const char* caption, const char* text);

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces what the game will read from standard input.
  void Input(const std::string& text);
  // Standard output / error captured so far.
  std::string Output() const { return out_.str(); }
  std::string Errors() const { return err_.str(); }
  void ClearOutput() {
    out_.Clear();
    err_.str("");
  }

  // Small file helpers for the temporary working folder.
  static std::string ReadFile(const std::string& name);
  // A data file's text as the game wrote it, whatever the platform's line
  // ending (the exact stored bytes are pinned by the platform tests).
  static std::string ReadText(const std::string& name) { return FromDisk(ReadFile(name)); }
  static void WriteFile(const std::string& name, const std::string& bytes);
  static bool Exists(const std::string& name);
  // Entries of the working folder whose names end in ".tmp".
  static std::vector<std::string> TemporaryFiles();

  std::string folder_;

 private:
  std::optional<support::TempFolder> scratch_;
  std::optional<support::WorkingFolder> inScratch_;
  std::istringstream in_;
  CapturedOutput out_;
  std::ostringstream err_;
  std::optional<support::Redirect> redirectedIn_;
  std::optional<support::Redirect> redirectedOut_;
  std::optional<support::Redirect> redirectedErr_;
};
