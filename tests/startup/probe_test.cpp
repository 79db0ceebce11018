#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

// The test program sits in the build folder beside DLL/ServerHandler.dll and
// fixtures/NoExport.dll, as the game does. The game's paths are UTF-8: they
// become a std::filesystem::path through u8path, as a plain string would be
// read in Windows' own code page.
std::string BesideProgram(const std::string& backslashPath) {
  return os::ProgramDirectory() + os::NativePath(backslashPath);
}

class ProbeTest : public GameTest {};

// The folder that holds the running test program, whatever the working
// folder (the fixture's own temporary one).
TEST_F(ProbeTest, ProgramDirectoryIsTheProgramsOwnFolder) {
  const std::string folder = os::ProgramDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::u8path(folder).is_absolute()) << folder;
  EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\') << folder;
  EXPECT_EQ(os::ProbePath(folder + GLOAM_TESTS_FILE_NAME), os::PathState::Present) << folder;
}

TEST_F(ProbeTest, FindsTheCompanionLibraryAndItsExport) {
  EXPECT_TRUE(os::ProbeLibrary(BesideProgram("DLL\\ServerHandler.dll"), "CheckInternet"));
}

TEST_F(ProbeTest, MissingLibraryFails) {
  EXPECT_FALSE(os::ProbeLibrary(BesideProgram("DLL\\NoSuchLibrary.dll"), "CheckInternet"));
  EXPECT_FALSE(os::ProbeLibrary((fs::path(folder_) / "ServerHandler.dll").string(), "CheckInternet"));
}

TEST_F(ProbeTest, TextFileNamedLikeTheLibraryFails) {
  WriteFile("ServerHandler.dll", "This is not a library.\n");
  EXPECT_FALSE(os::ProbeLibrary((fs::path(folder_) / "ServerHandler.dll").string(), "CheckInternet"));
}

TEST_F(ProbeTest, LibraryWithoutTheExportFails) {
  const std::string library = BesideProgram("fixtures\\NoExport.dll");
  ASSERT_TRUE(fs::exists(fs::u8path(library))) << library;
  EXPECT_FALSE(os::ProbeLibrary(library, "CheckInternet"));
  // It is a real library: its own export is found.
  EXPECT_TRUE(os::ProbeLibrary(library, "SomethingElse"));
}

TEST_F(ProbeTest, CompanionLibraryWithoutTheAskedExportFails) {
  EXPECT_FALSE(os::ProbeLibrary(BesideProgram("DLL\\ServerHandler.dll"), "NoSuchExport"));
}

// A relative path is never handed to the loader, even when it would find the
// library from the working folder.
TEST_F(ProbeTest, RelativePathIsRefused) {
  fs::current_path(fs::u8path(os::ProgramDirectory()));
  ASSERT_TRUE(fs::exists(os::NativePath("DLL\\ServerHandler.dll")));
  EXPECT_FALSE(os::ProbeLibrary(os::NativePath("DLL\\ServerHandler.dll"), "CheckInternet"));
  EXPECT_FALSE(os::ProbeLibrary("ServerHandler.dll", "CheckInternet"));
  EXPECT_FALSE(os::ProbeLibrary("", "CheckInternet"));
  fs::current_path(folder_);
}

}  // namespace
