// Makes sure the three data files exist, regenerating all of them with a
// progress display when any one is missing.
#pragma once

void RunFileSetup();
