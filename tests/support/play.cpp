/*
 * Builds the text a played session should leave in the captured output, and the fixtures whose
 * hooks put matching markers there. The game's own output, RecordClear's marker and MarkPause's
 * marker share one stream, so a test can compare text, clears and pauses in order as a single
 * string. Each fixture's SetUp runs its base's first and then adjusts what that left.
 */
#include "support/play.h"

#include <chrono>
#include <iostream>

#include "console/console.h"
#include "startup/game_state.h"

// These two must match the format MarkPause writes: 500 ms becomes "<PAUSE 500>".
const std::string kHalfSecond = "<PAUSE 500>";
const std::string kBanWait = "<PAUSE 15000>";
const std::string kCleared = kClear;

namespace {

// Records first: a marker written before RecordPause would itself count as unflushed output and
// fail its check.
void MarkPause(std::chrono::milliseconds duration) {
  RecordPause(duration);
  std::cout << "<PAUSE " << duration.count() << ">";
}

}  // namespace

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string MenuScreen() { return TitleMenuScreen(kCleared); }

std::string RaceScreen() {
  // The empty last piece gives the blank line before the prompt: "Races: Orc\n\n> ".
  return kCleared + Lines({"Please Select A Race.", "Races: Orc", ""}) + "> ";
}

std::string NameScreen() { return kCleared + Lines({"Please Name Your Character.", ""}) + "> "; }

// An empty line and thirteen of 45 characters, each with its newline: 1 + 13 * 46 = 599 bytes, the
// length the text asset test pins for ShopBanner.
std::string ShopBannerText() {
  return Lines({"", "+===========================================+",
                "|   /$$$$$$  /$$                            |",
                "| /$$__  $$| $$                             |",
                R"(| | $$  \__/| $$$$$$$   /$$$$$$   /$$$$$$   |)",
                R"(| |  $$$$$$ | $$__  $$ /$$__  $$ /$$__  $$  |)",
                R"(|  \____  $$| $$  \ $$| $$  \ $$| $$  \ $$  |)",
                R"(|  /$$  \ $$| $$  | $$| $$  | $$| $$  | $$  |)",
                R"(| |  $$$$$$/| $$  | $$|  $$$$$$/| $$$$$$$/  |)",
                R"(|  \______/ |__/  |__/ \______/ | $$____/   |)",
                "|                               | $$        |",
                "|                               | $$        |",
                "|                               |__/        |",
                "+===========================================+"});
}

std::string BanScreen(const std::string& reason) {
  // Seven lines of 60 characters and a last one of 59 plus 48 trailing spaces, with eight
  // newlines: 420 + 107 + 8 = 535, which is kBanBannerLength. The spaces are part of the expected
  // text.
  const std::string banner = Lines(
      {R"($$$$$$$\   $$$$$$\  $$\   $$\ $$\   $$\ $$$$$$$$\ $$$$$$$\  )",
       R"($$  __$$\ $$  __$$\ $$$\  $$ |$$$\  $$ |$$  _____|$$  __$$\ )",
       R"($$ |  $$ |$$ /  $$ |$$$$\ $$ |$$$$\ $$ |$$ |      $$ |  $$ |)",
       R"($$$$$$$\ |$$$$$$$$ |$$ $$\$$ |$$ $$\$$ |$$$$$\    $$ |  $$ |)",
       R"($$  __$$\ $$  __$$ |$$ \$$$$ |$$ \$$$$ |$$  __|   $$ |  $$ |)",
       R"($$ |  $$ |$$ |  $$ |$$ |\$$$ |$$ |\$$$ |$$ |      $$ |  $$ |)",
       R"($$$$$$$  |$$ |  $$ |$$ | \$$ |$$ | \$$ |$$$$$$$$\ $$$$$$$  |)",
       R"(\_______/ \__|  \__|\__|  \__|\__|  \__|\________|\_______/)" + std::string(48, ' ')});
  return kCleared + banner +
         Lines({"", std::string(57, '='),
                "Access denied. You are banned from the Gloamspirewarrens.", reason,
                std::string(58, '=')}) +
         kBanWait;
}

std::string OffenseMessage(long long warnings, long long untilBan) {
  return Lines({"Banned word detected!", "Current warnings: " + std::to_string(warnings),
                "Warnings until ban: " + std::to_string(untilBan)});
}

std::string NoSetupNeededScreen() { return NoSetupNeededScreens(kCleared); }

// Fits only a run that writes every file it tries to, since the completion line is always added.
std::string SetupScreens(int first) { return SetupBarScreens(kCleared, first) + kSetupComplete; }

// The base installs RecordPause, so MarkPause has to be set after it. The clear hook is named
// again because this is a new ConsoleHooks.
void PlayTest::SetUp() {
  GameTest::SetUp();
  ConsoleHooks hooks;
  hooks.pause = MarkPause;
  hooks.clear = RecordClear;
  SetConsoleHooks(hooks);
}

void PlayTest::PresentDataFiles(const std::string& record) {
  WriteFile("GameData.config", kDefaultSave);
  WriteFile("README.txt", "readme\n");
  WriteFile("34fsosc.config", record);
}

void PlayTest::FreshStart() { gameState.currentWarp = "None"; }

// The character is filled in last, since the base SetUp resets gameState to its defaults.
void CharacterInPlayTest::SetUp() {
  PlayTest::SetUp();
  FreshStart();
  gameState.race = "Orc";
  gameState.characterName = "Ayla";
}
