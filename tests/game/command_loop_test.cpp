#include "game/command_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "startup/game_state.h"
#include "storage/processes.h"
#include "storage/temporary_file.h"
#include "support/play.h"

namespace {

using storage::CurrentProcessId;
using storage::TemporaryFileName;

class CommandLoopTest : public CharacterInPlayTest {
 protected:
  // Plays the loop over `input`; returns what it printed.
  std::string Play(const std::string& input) {
    Input(input);
    RunCommandLoop();
    return Output();
  }
};

// The full save layout with level and experience at their starting values, which no command used
// here changes. Building it from std::string keeps null bytes inside a name.
std::string FullSave(const std::string& race, const std::string& name, const std::string& warp) {
  return "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: " + race + "\nCharacter Name: " + name +
         "\nCurrent Warp: " + warp + "\n";
}

// The line is given without its newline, which the test adds, and the response without the prompts
// around it. The label becomes part of the test's name, so it must be unique and made of letters
// and digits.
struct Row {
  const char* label;
  std::string line;
  std::string response;
};
// GoogleTest finds this through the argument's namespace and prints the label for a parameter.
// Without it, the raw bytes of the object would be shown.
void PrintTo(const Row& row, std::ostream* os) { *os << row.label; }

class CommandRowTest : public CommandLoopTest, public ::testing::WithParamInterface<Row> {};

// One turn: the prompt, the line's response, the next prompt. None of these
// lines touches the save file.
TEST_P(CommandRowTest, RespondsByteForByte) {
  const Row& row = GetParam();
  // An empty line has an empty response, so its expected text ends in two prompts in a row, "> >
  // ".
  EXPECT_EQ(Play(row.line + "\n"), kCleared + "> " + row.response + "> ");
  EXPECT_FALSE(Exists("GameData.config"));
}

// What the loop prints for a line that is no command. The name is fixed, so this suits only tests
// that keep the character as Ayla.
std::string Chat(const std::string& line) { return "[Global] Ayla: " + line + "\n"; }

// A command has to match the whole line exactly: a capital, an extra space, a tab or a carriage
// return turns it into chat. That is why "/save " is echoed and leaves no save file, while "/save"
// would write one.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRowTest,
    ::testing::Values(
        Row{"Slash", "/", "Invalid Command.\n"},
        Row{"Warp", "/warp", "Invalid Command.\nDid You Mean /warp <area>?\n"},
        Row{"Shop", "/shop", ShopBannerText() + "\n"},
        Row{"Inventory", "/inventory",
            "Inventory not currently implemented. We are very sorry for the inconvenience.\n"},
        Row{"Empty", "", ""},
        Row{"WarpForest", "/warp forest",
            "\nWarping to Forest...\n" + kHalfSecond + "Warped to Forest.\n"},
        Row{"Hello", "hello there", Chat("hello there")},
        Row{"WarpCave", "/warp cave", Chat("/warp cave")},
        Row{"SaveCapital", "/Save", Chat("/Save")},
        Row{"SaveTrailingSpace", "/save ", Chat("/save ")},
        Row{"ShopLeadingSpace", " /shop", Chat(" /shop")}, Row{"Quit", "/quit", Chat("/quit")},
        Row{"WarpForestCapital", "/warp Forest", Chat("/warp Forest")},
        Row{"WarpTwoSpaces", "/warp  forest", Chat("/warp  forest")},
        Row{"InventoryTab", "/inventory\t", Chat("/inventory\t")},
        Row{"DoubleSlash", "//", Chat("//")}, Row{"Space", " ", Chat(" ")},
        Row{"SaveReturn", "/save\r", Chat("/save\r")},
        // A line is read in chunks of 16 KiB, one byte of each kept for the
        // terminating null: 16,383 bytes fill one chunk, 16,384 spill one
        // byte into the next. Either way the echo carries the line whole.
        Row{"LineFillsAReadChunk", std::string(16383, 'e'), Chat(std::string(16383, 'e'))},
        Row{"LineOneByteOverAReadChunk", std::string(16384, 'e'), Chat(std::string(16384, 'e'))}),
    [](const auto& info) { return std::string(info.param.label); });

// The area is typed in lower case but stored, shown and saved as "Forest". The second command
// proves that the save reads the state the first one changed.
TEST_F(CommandLoopTest, WarpForestMovesTheCharacterAndSaveRecordsIt) {
  EXPECT_EQ(Play("/warp forest\n/save\n"), kCleared + "> \nWarping to Forest...\n" + kHalfSecond +
                                               "Warped to Forest.\n> Game Saved.\n> ");
  EXPECT_EQ(gameState.currentWarp, "Forest");
  EXPECT_EQ(ReadText("GameData.config"), FullSave("Orc", "Ayla", "Forest"));
}

TEST_F(CommandLoopTest, SaveReplacesWhateverTheFileHeld) {
  WriteFile("GameData.config", "Level: 9\nsomething much longer than the new save file ...\n");
  EXPECT_EQ(Play("/save\n"), kCleared + std::string("> Game Saved.\n> "));
  // The old file's level 9 does not carry over, since the save is written from gameState, where
  // the level is 1.
  EXPECT_EQ(ReadText("GameData.config"), FullSave("Orc", "Ayla", "None"));
}

// A failed save is reported and the loop goes on to the next prompt.
TEST_F(CommandLoopTest, SaveThatCannotWriteSaysSo) {
  std::filesystem::create_directory("GameData.config");
  EXPECT_EQ(Play("/save\n"), kCleared + std::string("> Could not save game.\n> "));
  EXPECT_TRUE(std::filesystem::is_directory("GameData.config"));
  EXPECT_TRUE(TemporaryFiles().empty());
}

// Folders at the names a temporary file might be given are stepped round:
// the save is written and says so.
TEST_F(CommandLoopTest, StrayFoldersAtTemporaryNamesDoNotStopASave) {
  WriteFile("GameData.config", "old save\n");
  std::filesystem::create_directory("GameData.config.tmp");
  for (unsigned n = 0; n < 3; ++n) {
    std::filesystem::create_directory(TemporaryFileName("GameData.config", CurrentProcessId(), n));
  }
  EXPECT_EQ(Play("/save\n"), kCleared + std::string("> Game Saved.\n> "));
  EXPECT_EQ(ReadText("GameData.config"), FullSave("Orc", "Ayla", "None"));
  EXPECT_TRUE(std::filesystem::is_directory("GameData.config.tmp"));
}

TEST_F(CommandLoopTest, LeftoverLineWithoutNewlineIsStillATurn) {
  // The last prompt comes before the read that finds the end of the input, so it appears here as
  // well.
  EXPECT_EQ(Play("hello"), kCleared + "> " + Chat("hello") + "> ");
}

struct BadLine {
  const char* label;
  std::string bytes;
};
void PrintTo(const BadLine& line, std::ostream* os) { *os << line.label; }

class BadInputTest : public CommandLoopTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadInputTest, IsEchoedAsItCame) {
  const std::string& bytes = GetParam().bytes;
  // The save after the odd line shows that the loop found the line's end correctly and still reads
  // the next line as a command.
  const std::string output = Play(bytes + "\n/save\n");
  // Comparing inside EXPECT_TRUE keeps a failure from printing and diffing some 25 million bytes;
  // only the size is reported.
  EXPECT_TRUE(output == kCleared + "> " + Chat(bytes) + "> Game Saved.\n> ")
      << "output of " << output.size() << " bytes differs";
  EXPECT_EQ(ReadText("GameData.config"), FullSave("Orc", "Ayla", "None"));
}

std::string HighBytes() {
  std::string bytes;
  // The counter is an int because an 8-bit one could never pass 0xff and end the loop. The result
  // is 128 bytes, 0x80 to 0xff.
  for (int c = 0x80; c <= 0xff; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// The " end" after the 24 MiB of w shows that the tail of a long line is not lost. Strings with
// null bytes need an explicit length: without the 5, "a\0b\0\0" would stop after the a.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadInputTest,
    ::testing::Values(BadLine{"TensOfMegabytes", std::string(24 << 20, 'w') + " end"},
                      BadLine{"NulBytes", std::string("a\0b\0\0", 5)},
                      BadLine{"OnlyNul", std::string(1, '\0')}, BadLine{"HighBytes", HighBytes()},
                      BadLine{"CarriageReturn", "hello\r"},
                      BadLine{"CarriageReturnsInside", "\ra\rb\r\r"},
                      BadLine{"ControlBytes", "\x01\x1b[2J\x7f\t\v\f"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CommandLoopTest, NameAndRaceOfAnyBytesAreSavedAsTheyAre) {
  // A write that treated the name as a C string would stop at the null byte and lose the N.
  gameState.characterName = std::string("\xff\0N", 3);
  gameState.race = "\x80";
  EXPECT_EQ(Play("/save\n"), kCleared + std::string("> Game Saved.\n> "));
  EXPECT_EQ(ReadText("GameData.config"), FullSave("\x80", std::string("\xff\0N", 3), "None"));
}

}  // namespace
