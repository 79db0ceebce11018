/*
 * Builds the complete text in memory, from a fixed template or from gameState, and hands it to
 * ReplaceDataFile in one piece, so nothing from the previous save is merged in.
 */
#include "files/save_file.h"

#include <string>

#include "startup/game_state.h"
#include "storage/data_files.h"

namespace {

std::string FormatSave(SaveLayout layout) {
  if (layout == SaveLayout::Default) {
    return "Level: 1\n"
           "Current Exp: 0\n"
           "Max Exp: 100\n"
           "Race: Undefined\n"
           "Character Name: Undefined\n"
           "Current Warp: None";
  }
  std::string text;
  text += "Level: " + std::to_string(kCharacterLevel) + "\n";
  text += "Current Exp: " + std::to_string(gameState.currentExp) + "\n";
  // NewCharacter differs from Full only by lacking this line; Default has already returned its own
  // text.
  if (layout == SaveLayout::Full) text += "Max Exp: " + std::to_string(kMaxExp) + "\n";
  text += "Race: " + gameState.race + "\n";
  text += "Character Name: " + gameState.characterName + "\n";
  text += "Current Warp: " + gameState.currentWarp + "\n";
  return text;
}

}  // namespace

bool WriteSaveFile(SaveLayout layout) { return ReplaceDataFile(SaveFileName, FormatSave(layout)); }
