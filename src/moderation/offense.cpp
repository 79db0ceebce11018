#include "moderation/offense.h"

#include <cstdint>
#include <iostream>
#include <limits>

#include "console/console.h"
#include "moderation/ban_record.h"
#include "startup/game_state.h"
#include "files/text_assets.h"

namespace {

constexpr int32_t kOffensesBeforeBan = 3;
// The flag goes up one offense before the record says "Banned: True".
constexpr int32_t kOffensesThatRaiseTheFlag = kOffensesBeforeBan - 1;

}  // namespace

void ShowBanScreen() {
  ClearScreen();
  std::cout << BanBanner << "\n";
  std::cout << "=========================================================\n";
  std::cout << "Access denied. You are banned from the Gloamspirewarrens.\n";
  std::cout << gameState.banReason << "\n";
  std::cout << "==========================================================\n";
  Pause(kBanScreenPause);
}

void HandleOffense() {
  // The count stops at its maximum rather than wrapping round.
  if (gameState.offenseCount < std::numeric_limits<int32_t>::max()) ++gameState.offenseCount;
  std::cout << "Banned word detected!\n";
  std::cout << "Current warnings: " << gameState.offenseCount << "\n";
  std::cout << "Warnings until ban: "
            << static_cast<int64_t>(kOffensesBeforeBan) - gameState.offenseCount << "\n";
  // The record is written before the flag is raised, so its "Banned:" line
  // lags one offense behind isBanned.
  WriteBanRecord();
  if (gameState.offenseCount >= kOffensesThatRaiseTheFlag) {
    gameState.banReason = HarassmentBanReason;
    gameState.isBanned = 1;
  }
}

bool StartupBanGate() {
  if (!CheckBanRecord()) return false;
  ShowBanScreen();
  return true;
}

void TurnBanGate() {
  if (CheckBanRecord()) ShowBanScreen();
}
