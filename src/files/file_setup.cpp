#include "files/file_setup.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/save_file.h"
#include "moderation/ban_record.h"
#include "platform/os.h"
#include "startup/game_state.h"
#include "storage/data_files.h"
#include "files/text_assets.h"

namespace {

const char* const kEmptyBar = "[>                   ]";

// A name that cannot be looked up (access denied, say) is taken as present:
// the set-up never overwrites what it cannot see.
bool AllDataFilesExist() {
  for (const char* name : {SaveFileName, ReadmeFileName, BanRecordFileName}) {
    if (os::ProbePath(name) == os::PathState::Missing) return false;
  }
  return true;
}

void ShowProgress(const char* bar) {
  std::cout << bar << "\n";
  std::cout << " Setting up files...\n";
  std::cout << " Files Remaining: " << gameState.filesRemaining << "\n";
}

// Counts the file as done whether or not it could be written, and clears.
void FinishFile(bool written, const char* name, std::vector<const char*>& failed) {
  if (!written) failed.push_back(name);
  // Reload after reload may count it down without end; it stops at its
  // lowest value rather than wrapping round.
  if (gameState.filesRemaining > std::numeric_limits<int32_t>::min()) --gameState.filesRemaining;
  ClearScreen();
}

}  // namespace

void RunFileSetup() {
  ClearLeftoverTemporaryFiles();
  std::cout << kEmptyBar << "\n";
  std::cout << " Checking files...\n";
  if (AllDataFilesExist()) {
    ClearScreen();
    std::cout << " All files already exist. No setup needed.\n";
    return;
  }

  std::vector<const char*> failed;
  ShowProgress(kEmptyBar);
  FinishFile(WriteSaveFile(SaveLayout::Default), SaveFileName, failed);

  ShowProgress("[======>          ]");
  FinishFile(ReplaceDataFile(ReadmeFileName, ReadmeText), ReadmeFileName, failed);

  ShowProgress("[============>      ]");
  FinishFile(ReplaceDataFile(BanRecordFileName, FormatBanRecord(false, 0)), BanRecordFileName,
             failed);

  std::cout << "[===================>]\n";
  if (failed.empty()) {
    std::cout << "    Setup Complete.\n";
    return;
  }
  for (const char* name : failed) {
    std::cout << "    Setup incomplete: could not write " << name << ".\n";
  }
}
