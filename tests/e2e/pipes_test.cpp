// The real binary on pipes: the road of a first game, and the companion
// library probe with the library where it belongs, where it does not, and
// broken. Every table runs against the Linux game and, under wine, the
// Windows one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process.h"
#include "support/expected_texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

const std::string kClear = kClearBytes;

const std::string kFreshSetUp = FreshSetupScreens(kClear);
const std::string kMainMenu = TitleMenuScreen(kClear);

void ExpectFreshDataFiles(const std::string& folder) {
  EXPECT_EQ(ReadWhole(folder + "/GameData.config"), Stored(kDefaultSave));
  EXPECT_EQ(ReadWhole(folder + "/34fsosc.config"), Stored(kDefaultRecord));
  auto readme = ReadWhole(folder + "/README.txt");
  ASSERT_TRUE(readme.has_value());
  EXPECT_TRUE(IsReadmeText(*readme)) << readme->size() << " bytes";
}

// Names in the folder other than the three data files (leftover temporary
// files, say).
std::vector<std::string> StrayEntries(const std::string& folder) {
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "GameData.config" && name != "README.txt" && name != "34fsosc.config") {
      stray.push_back(name);
    }
  }
  return stray;
}

TEST(Pipes, FirstGameFromNewGameToSave) {
  TempFolder folder;
  const Outcome run =
      RunGame(folder.Path(), Typed("2\nOrc\nAyla\nhello\n/warp forest\n/save\n"), 20s);

  ASSERT_FALSE(run.timedOut) << Printable(run.out);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // One screen a line: each begins with its clear.
  const std::string expected = "CheckInternet called successfully!\n" + kFreshSetUp +
                               kMainMenu +
                               kClear + "Loading Menu...\n" +
                               kClear +
                               kClear + "Please Select A Race.\nRaces: Orc\n\n> " +
                               kClear + "Race Selected: Orc\n" +
                               kClear + "Please Name Your Character.\n\n> " +
                               kClear + "Character Named: Ayla" +
                               kClear +
                               "> "  // the newline left after the name: an empty line
                               "> [Global] Ayla: hello\n"
                               "> \nWarping to Forest...\nWarped to Forest.\n"
                               "> Game Saved.\n"
                               "> " + kInputEnded;
  EXPECT_EQ(Printable(run.out), Printable(Shown(expected)));
  // Four real half-second pauses: the menu, the race, the name, the warp.
  EXPECT_GE(run.elapsed, 2000ms);

  EXPECT_EQ(ReadWhole(folder / "GameData.config"),
            Stored("Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: Orc\nCharacter Name: Ayla\n"
                   "Current Warp: Forest\n"));
  EXPECT_EQ(ReadWhole(folder / "34fsosc.config"), Stored(kDefaultRecord));
  auto readme = ReadWhole(folder / "README.txt");
  ASSERT_TRUE(readme.has_value());
  EXPECT_TRUE(IsReadmeText(*readme));
  EXPECT_EQ(StrayEntries(folder.Path()), std::vector<std::string>{});
}

// The control for the failures below: a copy of the game in a folder of its
// own loads the library that lies beside it, wherever it is started from.
TEST(Pipes, CopiedGameLoadsTheLibraryBesideIt) {
  TempFolder root;
  fs::create_directories(root / "bin/DLL");
  fs::create_directories(root / "work");
  CopyFile(GamePath(), root / ("bin/" + GameFileName()));
  CopyFile(CompanionPath(), root / "bin/DLL/ServerHandler.dll");

  const Outcome run = RunGame(root / "work", "", 10s, root / ("bin/" + GameFileName()));
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Printable(run.out),
            Printable(Shown("CheckInternet called successfully!\n" + kFreshSetUp + kMainMenu +
                            kInputEnded)));
  ExpectFreshDataFiles(root / "work");

  // A second start finds the files in place and takes the menu's choice.
  const Outcome again = RunGame(root / "work", Typed("1\n"), 10s, root / ("bin/" + GameFileName()));
  ASSERT_FALSE(again.timedOut);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_NE(again.out.find(Shown(NoSetupNeededScreens(kClear))), std::string::npos)
      << Printable(again.out);
  EXPECT_NE(again.out.find("Reloading Assets..."), std::string::npos) << Printable(again.out);
}

// Wherever the input ends, on the prompt of the menu, the race, the name or
// a turn, the game ends its output with a newline, so the shell's prompt
// starts on a line of its own.
struct InputEndCase {
  const char* name;
  const char* input;
  const char* lastPrompt;
};

class InputEndsOnAPrompt : public ::testing::TestWithParam<InputEndCase> {};

TEST_P(InputEndsOnAPrompt, OutputEndsWithANewline) {
  TempFolder folder;
  const Outcome run = RunGame(folder.Path(), Typed(GetParam().input), 20s);
  ASSERT_FALSE(run.timedOut) << Printable(run.out);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const std::string tail = Shown(GetParam().lastPrompt + std::string(kInputEnded));
  ASSERT_GE(run.out.size(), tail.size()) << Printable(run.out);
  EXPECT_EQ(Printable(run.out.substr(run.out.size() - tail.size())), Printable(tail));
}

INSTANTIATE_TEST_SUITE_P(Screens, InputEndsOnAPrompt,
                         ::testing::Values(InputEndCase{"Menu", "", "Load Game)\n\n> "},
                                           InputEndCase{"Race", "2\n", "Races: Orc\n\n> "},
                                           InputEndCase{"Name", "2\nOrc\n", "Character.\n\n> "},
                                           InputEndCase{"CommandLoop", "3\nhi\n", ": hi\n> "}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Arrangement { Missing, PlantedInWorkingFolder, WithoutExport, TextFile };

struct ProbeCase {
  const char* name;
  Arrangement arrangement;
};

class ProbeFailure : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeFailure, ReportsOnStandardErrorAndEndsBeforeTheMenu) {
  TempFolder root;
  fs::create_directories(root / "bin");
  fs::create_directories(root / "work");
  CopyFile(GamePath(), root / ("bin/" + GameFileName()));
  switch (GetParam().arrangement) {
    case Arrangement::Missing:
      break;
    case Arrangement::PlantedInWorkingFolder:
      // A working library, but only where the player stands.
      fs::create_directories(root / "work/DLL");
      CopyFile(CompanionPath(), root / "work/DLL/ServerHandler.dll");
      CopyFile(CompanionPath(), root / "work/ServerHandler.dll");
      break;
    case Arrangement::WithoutExport:
      fs::create_directories(root / "bin/DLL");
      CopyFile(NoExportPath(), root / "bin/DLL/ServerHandler.dll");
      break;
    case Arrangement::TextFile:
      fs::create_directories(root / "bin/DLL");
      WriteWhole(root / "bin/DLL/ServerHandler.dll", "This is not a library.\n");
      break;
  }

  // Standard input is a pipe, so the error box does not wait for Enter; the
  // menu choice after it must never be read.
  const Outcome run =
      RunGame(root / "work", Typed("2\nOrc\nAyla\n"), 10s, root / ("bin/" + GameFileName()));
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  // The Windows game shows its error in a box (which returns at once with no
  // display), the Linux game on standard error.
  EXPECT_EQ(run.err, kWindowsGame ? "" : "Error: Failed To Load ServerHandler.dll\n");
  // Stages 2 to 5 still run: the data files are created; nothing else shows.
  EXPECT_EQ(Printable(run.out), Printable(Shown(kFreshSetUp)));
  ExpectFreshDataFiles(root / "work");
}

INSTANTIATE_TEST_SUITE_P(Library, ProbeFailure,
                         ::testing::Values(ProbeCase{"Missing", Arrangement::Missing},
                                           ProbeCase{"PlantedInWorkingFolder",
                                                     Arrangement::PlantedInWorkingFolder},
                                           ProbeCase{"WithoutExport", Arrangement::WithoutExport},
                                           ProbeCase{"TextFile", Arrangement::TextFile}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
