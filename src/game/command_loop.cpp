#include "game/command_loop.h"

#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/save_file.h"
#include "moderation/banned_words.h"
#include "moderation/offense.h"
#include "startup/game_state.h"
#include "files/text_assets.h"

namespace {

const char* const kInvalidCommand = "Invalid Command.\n";

// The chat echo: "[Global] ", the character's name, ": ", the line and a
// newline.
void EchoChat(const std::string& line) {
  WriteOutput({"[Global] ", gameState.characterName, ": ", line, "\n"});
}

// Compares the whole line, byte for byte; anything that is not a command is
// chat.
void Dispatch(const std::string& line) {
  if (line.empty()) return;
  // Every command begins with a slash.
  if (line[0] != '/') {
    EchoChat(line);
  } else if (line == "/") {
    std::cout << kInvalidCommand;
  } else if (line == "/warp") {
    std::cout << kInvalidCommand << "Did You Mean /warp <area>?\n";
  } else if (line == "/shop") {
    std::cout << ShopBanner << "\n";
  } else if (line == "/save") {
    std::cout << (WriteSaveFile(SaveLayout::Full) ? "Game Saved.\n" : "Could not save game.\n");
  } else if (line == "/inventory") {
    std::cout << "Inventory not currently implemented. We are very sorry for the inconvenience.\n";
  } else if (line == "/warp forest") {
    std::cout << "\nWarping to Forest...\n";
    Pause(kScreenPause);
    gameState.currentWarp = "Forest";
    std::cout << "Warped to Forest.\n";
  } else {
    EchoChat(line);
  }
}

}  // namespace

void RunCommandLoop() {
  const BannedWordFilter bannedWords(BuildBannedWords());
  ClearScreen();
  std::string line;
  for (;;) {
    TurnBanGate();
    WriteOutput({"> "});
    if (!ReadLine(line)) return;
    if (bannedWords.Matches(line)) {
      HandleOffense();
    } else {
      Dispatch(line);
    }
  }
}
