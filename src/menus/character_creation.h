// New Game: choosing a race, then naming the character, then the command
// loop. Each returns only at the end of input.
#pragma once

void SelectRace();
void NameCharacter();
