// GameData.config: the character's progress as "Key: value" lines. The game
// writes it and never reads it back.
#pragma once

enum class SaveLayout { Default, NewCharacter, Full };

// Replaces the save file with the chosen layout; false when it could not be
// written (the old file is then left as it was).
bool WriteSaveFile(SaveLayout layout);
