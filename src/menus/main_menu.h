// The title menu: reload the data files, start a new character, or go
// straight to the command loop. Returns only at the end of input.
#pragma once

void ShowMainMenu();
