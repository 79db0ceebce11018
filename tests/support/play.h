// Helpers for tests that play whole sessions in-process: pauses shown in the
// captured output where they happen, the screens written out as the player
// sees them, and data-file set-ups.
#pragma once

#include <initializer_list>
#include <string>

#include "support/expected_texts.h"
#include "support/session.h"

// What a recorded pause looks like in captured output.
extern const std::string kHalfSecond;  // the 500 ms pause
extern const std::string kBanWait;     // the 15 s pause of the ban screen
// kClear as a string, so that screens can be joined with "+".
extern const std::string kCleared;

// Each piece followed by "\n".
std::string Lines(std::initializer_list<std::string> lines);

// The title menu from its screen clear to its prompt.
std::string MenuScreen();
// The race selection from its screen clear to its prompt.
std::string RaceScreen();
// The naming screen from its screen clear to its prompt.
std::string NameScreen();
// What the shop command prints before its own "\n".
std::string ShopBannerText();
// The ban screen from its clear to its pause, with this reason line.
std::string BanScreen(const std::string& reason);
// The warnings of one offense.
std::string OffenseMessage(long long warnings, long long untilBan);
// The file set-up's screen when every data file is present.
std::string NoSetupNeededScreen();
// The file set-up's screens when it writes the files, with the counts shown.
std::string SetupScreens(int first);

// GameTest with each pause also written into the captured output as
// kHalfSecond or kBanWait, so a test sees where it falls.
class PlayTest : public GameTest {
 protected:
  void SetUp() override;

  // All three data files present; the ban record holds `record`.
  void PresentDataFiles(const std::string& record);
  // The record as start-up leaves it before the menu: warp "None".
  void FreshStart();
};

// PlayTest with a character in play, as start-up and character creation
// leave it: an Orc named Ayla, warp "None".
class CharacterInPlayTest : public PlayTest {
 protected:
  void SetUp() override;
};
