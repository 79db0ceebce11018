// The words a chat line may not contain, in the order they are tested. This
// is their one home: the game's filter is built from this list, the
// benchmarks' yardsticks compare with it, and the fuzz build copies the
// quoted words between the braces into its dictionaries. Each word is a plain
// quoted string with no escapes, so that the fuzz build can read it as it is.
#pragma once

inline constexpr const char* kBannedWords[] = {"fuck", "shit"};
