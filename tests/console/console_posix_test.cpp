#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/child_process_posix.h"

namespace {

// std::cin as a program gets it, still synchronised with C stdio: its buffer
// hands out one character at a time and keeps no get area. The reads run in
// a child with its standard input on a pipe, so the test's own is never
// touched, and an alarm ends a child that spins instead of reading.
TEST(ConsoleStdinTest, ReadLineReadsEveryLineFromStdinSynchronisedWithStdio) {
  const std::string longLine(20000, 'x');
  const std::string input = "first\n\n" + longLine + "\nlast";
  const ChildReport report = RunInChild(RunAs::Caller, [&]() -> std::vector<std::string> {
    alarm(3);
    int channel[2];
    if (pipe(channel) != 0) return {"no pipe"};
    // The input fits in the pipe: written whole before the first read.
    if (write(channel[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      return {"short write"};
    }
    close(channel[1]);
    if (dup2(channel[0], STDIN_FILENO) < 0) return {"no dup2"};
    close(channel[0]);
    clearerr(stdin);
    std::cin.clear();
    // Still synchronised: the call changes nothing and says so.
    if (!std::ios::sync_with_stdio(true)) return {"not synchronised with stdio"};
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < 10 && ReadLine(line)) lines.push_back(line);
    return lines;
  });
  ASSERT_TRUE(report.completed) << "the child did not finish (killed by signal "
                                << (WIFSIGNALED(report.status) ? WTERMSIG(report.status) : 0)
                                << "; SIGALRM is " << SIGALRM << ")";
  const std::vector<std::string> expected = {"first", "", longLine, "last"};
  EXPECT_TRUE(report.fields == expected) << report.fields.size() << " lines read, the first \""
                                 << (report.fields.empty() ? "" : report.fields[0].substr(0, 40)) << "\"";
}

}  // namespace
