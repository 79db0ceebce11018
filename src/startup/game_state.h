// The one process-wide record of the game: the character, where it stands,
// this run's moderation state and the start-up counters.
#pragma once

#include <cstdint>
#include <string>

struct GameState {
  std::string banReason;
  std::string race;
  std::string characterName;
  std::string currentWarp;
  int32_t currentExp = 0;
  int32_t offenseCount = 0;
  // Never read back from the ban record: a run sets it only through offenses.
  uint8_t isBanned = 0;
  uint8_t libraryMissing = 0;
  // Starts one above the number of files the set-up writes and is never
  // reset, so a second regeneration goes on counting down from where the
  // first one stopped.
  int32_t filesRemaining = 4;
};

extern GameState gameState;

extern const std::string raceList;

// Shown in the save file; constants of the game, not fields of the record.
constexpr int32_t kCharacterLevel = 1;
constexpr int32_t kMaxExp = 100;
