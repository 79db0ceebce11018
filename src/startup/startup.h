// The entry point's work: the companion-library probe and the fixed order of
// the start-up stages.
#pragma once

#include <string>

// Exit code 0 on every orderly end: a banned player, an unusable companion
// library, or the end of input in the menu or the screens that follow it,
// which ends the output with a newline.
int RunStartup();

// Loads "DLL\ServerHandler.dll" beside the running program and looks up its
// "CheckInternet" export; on failure shows the error box and sets
// libraryMissing.
void ProbeCompanionLibrary();

// Test seam: stand-ins for the folder the probe looks in and for the error
// box. A null member restores the real one.
struct StartupHooks {
  std::string (*programDirectory)() = nullptr;
  void (*errorBox)(const char* caption, const char* text) = nullptr;
};
void SetStartupHooks(const StartupHooks& hooks);
