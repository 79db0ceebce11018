/*
 * Runs SelectRace on typed input and follows it through the race prompt, the name prompt and into
 * the command loop. Race and name are read as single words, skipping blanks and newlines before
 * them, whereas the loop reads whole lines, so whatever follows the name becomes its first line.
 * The save file is written once a name has been read; input that ends earlier leaves none.
 */
#include "menus/character_creation.h"

#include <gtest/gtest.h>

#include <string>

#include "startup/game_state.h"
#include "support/play.h"

namespace {

class CharacterCreationTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    FreshStart();
  }
};

std::string Rejected() { return kCleared + "Invalid Race\n" + kHalfSecond; }
std::string Accepted() { return kCleared + "Race Selected: Orc\n" + kHalfSecond; }
// No newline follows the name, unlike the race messages above.
std::string Named(const std::string& name) {
  return kCleared + "Character Named: " + name + kHalfSecond;
}
// The new character's save has no Max Exp line, and its race can be fixed because only Orc gets
// past the race prompt.
std::string NewCharacterSave(const std::string& name) {
  return "Level: 1\nCurrent Exp: 0\nRace: Orc\nCharacter Name: " + name + "\nCurrent Warp: None\n";
}

TEST_F(CharacterCreationTest, OnlyOrcSpelledExactlyIsAccepted) {
  Input("orc\nORC\n");
  SelectRace();
  // Two rejections give three race screens: the last is shown before the read that finds the end
  // of input.
  EXPECT_EQ(Output(), RaceScreen() + Rejected() + RaceScreen() + Rejected() + RaceScreen());
  // The rejected word stays until the next read.
  EXPECT_EQ(gameState.race, "ORC");
  EXPECT_FALSE(Exists("GameData.config"));
}

TEST_F(CharacterCreationTest, AnyNumberOfWrongRacesBeforeOrc) {
  std::string input;
  std::string expected;
  const char* wrong[] = {"orc", "ORC", "oRC", "Orcs", "Or", "Orc.", "\xc3\x93rc"};
  for (int i = 0; i < 300; ++i) {
    // Every third word is followed by a space instead of a newline, so several wrong races can
    // share a line and each is still rejected separately.
    input += std::string(wrong[i % 7]) + (i % 3 == 0 ? " " : "\n");
    expected += RaceScreen() + Rejected();
  }
  Input(input + "Orc\n");
  SelectRace();
  EXPECT_EQ(Output(), expected + RaceScreen() + Accepted() + NameScreen());
  // One pause for each of the 300 rejections and one for the accepted race; the input ends before
  // a name could add another.
  EXPECT_EQ(RecordedPauses().size(), 301u);
  EXPECT_EQ(gameState.race, "Orc");
}

TEST_F(CharacterCreationTest, NamingSavesTheNewCharacterAndEntersTheLoop) {
  Input("Orc\nAyla\n");
  SelectRace();
  // The name line has no newline; the loop's clear follows it directly. The
  // newline after "Ayla" is the loop's first line, an empty turn: "> > ".
  EXPECT_EQ(Output(), RaceScreen() + Accepted() + NameScreen() + Named("Ayla") + kCleared + "> > ");
  EXPECT_EQ(ReadText("GameData.config"), NewCharacterSave("Ayla"));
  EXPECT_EQ(gameState.characterName, "Ayla");
}

TEST_F(CharacterCreationTest, SecondWordOfTheNameIsTheFirstChatLine) {
  Input("Orc\nAyla Stone\n");
  SelectRace();
  EXPECT_EQ(Output(), RaceScreen() + Accepted() + NameScreen() + Named("Ayla") + kCleared +
                          "> [Global] Ayla:  Stone\n> ");
  EXPECT_EQ(ReadText("GameData.config"), NewCharacterSave("Ayla"));
}

TEST_F(CharacterCreationTest, NameOfAnyBytesIsStoredAsTyped) {
  // 100,004 bytes with no whitespace among them, since whitespace would end the name early.
  const std::string name = std::string("\x01\x80\xff\x97", 4) + std::string(100000, 'n');
  Input("Orc " + name + "\nhi\n");
  SelectRace();
  EXPECT_EQ(Output(), RaceScreen() + Accepted() + NameScreen() + Named(name) + kCleared +
                          "> > [Global] " + name + ": hi\n> ");
  EXPECT_EQ(ReadText("GameData.config"), NewCharacterSave(name));
}

TEST_F(CharacterCreationTest, EndOfInputAtTheRacePrompt) {
  // Blanks alone are skipped and count as no entry, so nothing is rejected and no pause is made.
  Input("   \n\n");
  SelectRace();
  EXPECT_EQ(Output(), RaceScreen());
  EXPECT_TRUE(RecordedPauses().empty());
}

TEST_F(CharacterCreationTest, EndOfInputAtTheNamePromptSavesNothing) {
  Input("Orc\n \n");
  SelectRace();
  EXPECT_EQ(Output(), RaceScreen() + Accepted() + NameScreen());
  EXPECT_FALSE(Exists("GameData.config"));
}

TEST_F(CharacterCreationTest, NameWithoutNewlineAtTheEnd) {
  Input("Orc Ayla");
  SelectRace();
  // With no newline left after the name there is no empty turn, so one prompt appears instead of
  // two.
  EXPECT_EQ(Output(), RaceScreen() + Accepted() + NameScreen() + Named("Ayla") + kCleared + "> ");
  EXPECT_EQ(ReadText("GameData.config"), NewCharacterSave("Ayla"));
}

}  // namespace
