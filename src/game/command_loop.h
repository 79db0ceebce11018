// The game proper: one line a turn, a slash command or chat. Returns only at
// the end of input.
#pragma once

void RunCommandLoop();
