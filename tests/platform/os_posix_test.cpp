#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os.h"
#include "support/child_process_posix.h"
#include "support/folders.h"

namespace fs = std::filesystem;

namespace {

// A plain folder bound over /proc, as in a chroot or container set up by
// hand, whose self/exe leads into another user's folder holding a library
// of the companion's name: the program's folder is not taken from it, so
// the library probe never reaches that library.
TEST(ProgramDirectoryTest, IsNotTakenFromAFolderPosingAsProc) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a mount namespace and a bind mount";
  const support::TempFolder place("gloam-proc-");
  const fs::path theirs = fs::u8path(place.Path()) / "theirs";
  const fs::path fake = fs::u8path(place.Path()) / "proc";
  std::error_code error;
  fs::create_directories(theirs / "DLL", error);
  fs::create_directories(fake / "self", error);
  fs::create_symlink(theirs / "gloamspirewarrens", fake / "self" / "exe", error);
  ASSERT_FALSE(error) << error.message();
  const ChildReport report = RunInChild(RunAs::Caller, [&] {
    const bool bound = unshare(CLONE_NEWNS) == 0 &&
                       mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       mount(fake.c_str(), "/proc", nullptr, MS_BIND, nullptr) == 0;
    return std::vector<std::string>{bound ? "bound" : "not bound", os::ProgramDirectory()};
  });
  ASSERT_TRUE(report.completed) << report.status;
  ASSERT_EQ(report.fields.size(), 2u);
  if (report.fields[0] != "bound") GTEST_SKIP() << "cannot bind-mount over /proc here";
  EXPECT_EQ(report.fields[1], "");
}

}  // namespace
