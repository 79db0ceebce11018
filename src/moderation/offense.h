// Moderation as the player meets it: offenses, the ban screen and the two
// ban gates.
#pragma once

// Clears the screen, shows the banner and banReason, then waits 15 seconds.
void ShowBanScreen();

// Counts one more offense, prints the warning counts and rewrites the record.
void HandleOffense();

// Start-up: shows the ban screen to a banned player; true when the start-up
// must end there.
bool StartupBanGate();

// Before every prompt of the command loop: shows the ban screen to a banned
// player, after which the turn carries on.
void TurnBanGate();
