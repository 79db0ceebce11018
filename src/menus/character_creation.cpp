/*
 * Asks for a race and then a name, stores both in gameState, saves them and enters the command
 * loop. Each step calls the next, so the end of input unwinds through all of them.
 */
#include "menus/character_creation.h"

#include <iostream>

#include "console/console.h"
#include "files/save_file.h"
#include "game/command_loop.h"
#include "startup/game_state.h"

void SelectRace() {
  for (;;) {
    ClearScreen();
    std::cout << "Please Select A Race.\n";
    std::cout << "Races: " << raceList << "\n";
    std::cout << "> ";
    if (!ReadWord(gameState.race)) return;
    ClearScreen();
    if (gameState.race == "Orc") {
      std::cout << "Race Selected: Orc\n";
      Pause(kScreenPause);
      NameCharacter();
      return;
    }
    std::cout << "Invalid Race\n";
    Pause(kScreenPause);
  }
}

void NameCharacter() {
  ClearScreen();
  std::cout << "Please Name Your Character.\n";
  std::cout << "\n> ";
  // Takes a single word, so "Orc Bob" typed at the race prompt already answers this one.
  if (!ReadWord(gameState.characterName)) return;
  ClearScreen();
  std::cout << "Character Named: " << gameState.characterName;
  Pause(kScreenPause);
  WriteSaveFile(SaveLayout::NewCharacter);
  RunCommandLoop();
}
