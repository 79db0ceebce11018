// In-process test harness: a fresh temporary working folder, standard input
// fed from a string, standard output and error captured, pauses recorded
// instead of slept, and screen clears shown as a visible marker.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/on_disk.h"

// What a recorded screen clear looks like in captured output.
extern const char* const kClear;

// Every pause requested since the fixture started, in order.
std::vector<std::chrono::milliseconds>& RecordedPauses();

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces what the game will read from standard input.
  void Input(const std::string& text);
  // Standard output / error captured so far.
  std::string Output() const { return out_.str(); }
  std::string Errors() const { return err_.str(); }
  void ClearOutput() { out_.str(""); err_.str(""); }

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
  std::string previousFolder_;
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::streambuf* savedIn_ = nullptr;
  std::streambuf* savedOut_ = nullptr;
  std::streambuf* savedErr_ = nullptr;
};
