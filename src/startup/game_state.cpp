/*
 * Defines the one game record and the race list text.
 */
#include "startup/game_state.h"

GameState gameState;

const std::string raceList = "Orc\n";
