// The POSIX platform layer on its own: each failure keeps its cause.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os.h"
#include "storage/fault_test_posix.h"

namespace {

// The platform layer keeps the cause of each failure: a quota used up and a
// full disk, alike to the writer, stay apart for whoever looks.
TEST_F(FaultTest, EachFailureKeepsItsCause) {
  WriteFile("GameData.config", kOldSave);
  const int errors[] = {ENOSPC, EDQUOT, ENAMETOOLONG, EACCES, EROFS};
  for (const int error : errors) {
    const ChildReport report = RunInChild(RunAs::Caller, [&] {
      if (!FailCalls(OpeningFails(O_EXCL, error))) return std::vector<std::string>{"no filter"};
      const os::FileAtName at = os::InspectName("GameData.config");
      os::NewFile file;
      const os::WriteOutcome outcome = os::CreateNewFile(at, "GameData.config.1-0.tmp", file);
      return std::vector<std::string>{std::to_string(outcome.error)};
    });
    ASSERT_TRUE(report.completed) << report.status;
    ASSERT_EQ(report.fields.size(), 1u);
    if (report.fields[0] == "no filter") GTEST_SKIP() << "no seccomp filters here";
    EXPECT_EQ(report.fields[0], std::to_string(error));
  }
  ExpectNoTemporaryFiles();
}

}  // namespace
