// The Linux new file on its own: each failure keeps its cause.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "storage/posix/fault_test.h"
#include "storage/steps.h"
#include "storage/temporary_file.h"

namespace {

// The new file keeps the cause of each failure: a quota used up and a
// full disk, alike to the writer, stay apart for whoever looks.
TEST_F(FaultTest, EachFailureKeepsItsCause) {
  WriteFile("GameData.config", kOldSave);
  const int errors[] = {ENOSPC, EDQUOT, ENAMETOOLONG, EACCES, EROFS};
  for (const int error : errors) {
    const ChildReport report = RunInChild(RunAs::Caller, [&] {
      if (!FailCalls(OpeningFails(O_EXCL, error))) return std::vector<std::string>{"no filter"};
      const storage::FileAtName at = storage::InspectName("GameData.config");
      storage::TemporaryFile file(at);
      const storage::WriteOutcome outcome = file.Create("GameData.config.1-0.tmp");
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
