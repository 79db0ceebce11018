// The Windows side of what the game asks of the system: the program's
// folder, the library probe by full path, the error box, the console clear
// and the path probe.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/os.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

// Gives the full path, in UTF-8, of a name in the working folder. ProbeLibrary refuses relative
// paths, so a test about a file's content has to pass it through here first.
std::string Absolute(const std::string& name) { return (fs::current_path() / name).u8string(); }

// ---------------------------------------------------------- library probe

TEST(ProgramDirectoryTest, IsTheAbsoluteFolderOfTheRunningProgram) {
  const std::string folder = os::ProgramDirectory();
  // The shortest absolute folder, a drive root such as "C:\", has three characters. The assertion
  // also stops the test before back() is called on an empty string.
  ASSERT_GE(folder.size(), 3u);
  // The tests append names straight to the folder, so without this last separator "DLL\\..." would
  // run into the folder's own name.
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(fs::u8path(folder).is_absolute()) << folder;
  EXPECT_EQ(os::ProbePath(folder + "gloamspirewarrens_tests.exe"), os::PathState::Present);
}

TEST(NativePathTest, KeepsBackslashes) {
  EXPECT_EQ(os::NativePath("DLL\\ServerHandler.dll"), "DLL\\ServerHandler.dll");
}

struct ProbeCase {
  const char* label;
  const char* relativeToProgram;
  bool loads;
};
ProbeCase Loads(const char* label, const char* relativeToProgram) {
  return {label, relativeToProgram, true};
}
ProbeCase DoesNotLoad(const char* label, const char* relativeToProgram) {
  return {label, relativeToProgram, false};
}

class ProbeLibraryTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeLibraryTest, FindsTheExportOnlyInARealLibrary) {
  const std::string path = os::ProgramDirectory() + GetParam().relativeToProgram;
  EXPECT_EQ(os::ProbeLibrary(path, "CheckInternet"), GetParam().loads) << path;
}

// The failing rows differ in how far a probe can get: NoExport.dll is there but lacks the name
// asked for, Absent.dll is missing from a folder that exists, and X.dll has no folder at all.
INSTANTIATE_TEST_SUITE_P(Libraries, ProbeLibraryTest,
                         ::testing::Values(Loads("Companion", "DLL\\ServerHandler.dll"),
                                           DoesNotLoad("NoExport", "fixtures\\NoExport.dll"),
                                           DoesNotLoad("Missing", "DLL\\Absent.dll"),
                                           DoesNotLoad("MissingFolder", "NoSuchFolder\\X.dll")),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ProbeLibraryTest, LeavesTheLibraryLoaded) {
  const std::string path = os::ProgramDirectory() + "DLL\\ServerHandler.dll";
  ASSERT_TRUE(os::ProbeLibrary(path, "CheckInternet"));
  // GetModuleHandleW finds only modules already in the process and loads nothing itself, so a
  // non-null handle shows the probe did not unload the library.
  EXPECT_NE(GetModuleHandleW(fs::u8path(path).wstring().c_str()), nullptr);
}

TEST(ProbeLibraryTest, RefusesARelativePathEvenWhereItWouldResolve) {
  const fs::path previous = fs::current_path();
  // From here the relative name leads to the real library, so a false result comes from the
  // refusal and not from a missing file. The working folder belongs to the whole process, so it is
  // put back before the result is checked.
  fs::current_path(fs::u8path(os::ProgramDirectory()));
  const bool loaded = os::ProbeLibrary("DLL\\ServerHandler.dll", "CheckInternet");
  fs::current_path(previous);
  EXPECT_FALSE(loaded);
}

using PlatformFileTest = GameTest;

TEST_F(PlatformFileTest, ProbeRejectsATextFileNamedLikeALibrary) {
  WriteFile("ServerHandler.dll", "not a library\r\n");
  EXPECT_FALSE(os::ProbeLibrary(Absolute("ServerHandler.dll"), "CheckInternet"));
}

TEST_F(PlatformFileTest, ErrorBoxWritesNothingToTheConsole) {
  // Under wine without a display the box returns at once.
  os::ShowErrorBox("Error", "Failed To Load ServerHandler.dll");
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Errors(), "");
}

TEST_F(PlatformFileTest, ClearConsoleLeavesNoBytesInTheGameOutput) {
  std::cout << "before";
  os::ClearConsole();
  // The text must come through exactly: no escape sequence or newline added by the clear, and
  // nothing already written lost.
  EXPECT_EQ(Output(), "before");
}

TEST_F(PlatformFileTest, ProbePathTellsPresentFromMissing) {
  WriteFile("here.txt", "x");
  fs::create_directory("folder");
  EXPECT_EQ(os::ProbePath("here.txt"), os::PathState::Present);
  EXPECT_EQ(os::ProbePath("folder"), os::PathState::Present);
  EXPECT_EQ(os::ProbePath("absent.txt"), os::PathState::Missing);
  // Windows reports a missing folder on the way (ERROR_PATH_NOT_FOUND) differently from a missing
  // file (ERROR_FILE_NOT_FOUND); both must count as Missing.
  EXPECT_EQ(os::ProbePath("absent-folder\\x.txt"), os::PathState::Missing);
}

}  // namespace
