#include "startup/startup.h"

#include <iostream>

#include "files/file_setup.h"
#include "menus/main_menu.h"
#include "moderation/ban_record.h"
#include "moderation/offense.h"
#include "platform/os.h"
#include "startup/game_state.h"

namespace {

const char* const kCompanionLibrary = "DLL\\ServerHandler.dll";
const char* const kCompanionExport = "CheckInternet";
// Written when the input has ended, which leaves the screen on a prompt: the
// shell's own prompt then starts on a line of its own.
const char* const kInputEnded = "\n";

StartupHooks hooks;

}  // namespace

void SetStartupHooks(const StartupHooks& replacement) { hooks = replacement; }

void ProbeCompanionLibrary() {
  // Only the folder of the program itself is trusted: a library planted in
  // the working folder or on a search path is never loaded.
  const auto programDirectory =
      hooks.programDirectory != nullptr ? hooks.programDirectory : os::ProgramDirectory;
  const std::string folder = programDirectory();
  if (!folder.empty() &&
      os::ProbeLibrary(folder + os::NativePath(kCompanionLibrary), kCompanionExport)) {
    std::cout << "CheckInternet called successfully!\n";
    std::cout.flush();
    return;
  }
  const auto showErrorBox = hooks.errorBox != nullptr ? hooks.errorBox : os::ShowErrorBox;
  showErrorBox("Error", "Failed To Load ServerHandler.dll");
  gameState.libraryMissing = 1;
}

int RunStartup() {
  ProbeCompanionLibrary();
  gameState.currentWarp = "None";
  RunFileSetup();
  gameState.offenseCount = LoadOffenseCount();
  if (StartupBanGate()) return 0;
  if (gameState.libraryMissing != 0) return 0;
  // The menu and every screen after it return only at the end of input.
  ShowMainMenu();
  std::cout << kInputEnded;
  return 0;
}
