/*
 * Redraws the title screen and reads one number a turn until a choice leads away. Option 1 comes
 * back to the loop, while 2 and 3 hand over to code that runs until input ends, so the menu
 * returns after them.
 */
#include "menus/main_menu.h"

#include <cstdint>
#include <iostream>

#include "console/console.h"
#include "files/file_setup.h"
#include "game/command_loop.h"
#include "menus/character_creation.h"

void ShowMainMenu() {
  for (;;) {
    ClearScreen();
    std::cout << "|===================|\n";
    std::cout << "| Gloamspirewarrens |\n";
    std::cout << "|===================|\n";
    std::cout << "1. Rekindle the Echoes (Reload Assets)\n";
    std::cout << "2. Forge a New Echo (New Game)\n";
    std::cout << "3. Embrace the Forgotten Path (Load Game)\n";
    std::cout << "\n> ";

    int32_t choice = 0;
    const NumberRead read = ReadNumber(choice);
    // Tested before the choices, because the end of input would otherwise count as an invalid
    // option and the loop would never finish.
    if (read == NumberRead::EndOfInput) return;
    if (read == NumberRead::Number && choice == 1) {
      std::cout << "Reloading Assets...\n";
      RunFileSetup();
    } else if (read == NumberRead::Number && choice == 2) {
      ClearScreen();
      std::cout << "Loading Menu...\n";
      Pause(kScreenPause);
      ClearScreen();
      SelectRace();
      return;
    } else if (read == NumberRead::Number && choice == 3) {
      ClearScreen();
      std::cout << "Loading Save Data...\n";
      Pause(kScreenPause);
      RunCommandLoop();
      return;
    } else {
      std::cout << "Invalid Option.\n";
      Pause(kScreenPause);
    }
  }
}
