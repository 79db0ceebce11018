// The system calls of a chat turn, seen through strace: the record is opened,
// read once and closed, and the echo goes out with the next prompt in one
// write. Nothing else, however cheap, belongs in a turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "syscall_trace.h"

using namespace std::chrono_literals;

namespace e2e {
namespace {

// The name of each call in an strace log, marked " record" when it names the
// ban record and " out" when it is on standard output; the reads of standard
// input are left out, as they come once per buffer of input, not per turn.
std::vector<std::string> CallsOtherThanInput(const std::string& log) {
  std::vector<std::string> calls;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t paren = line.find('(');
    if (paren == std::string::npos || line.compare(paren, 3, "(0,") == 0) continue;
    std::string call = line.substr(0, paren);
    if (line.find("\"34fsosc.config\"") != std::string::npos) {
      call += " record";
    } else if (line.compare(paren, 3, "(1,") == 0) {
      call += " out";
    }
    calls.push_back(call);
  }
  return calls;
}

TEST(Pipes, ChatTurnIsOpenReadCloseAndOneWrite) {
  if (FindProgram("strace").empty()) GTEST_SKIP() << "strace is not installed";
  TempFolder folder;
  ASSERT_EQ(RunGame(folder.Path(), "", 10s).exitCode, 0);  // writes the data files

  const Outcome traced =
      e2e::Run({"strace", "-o", folder / "calls.log", "-E", NoLeakCheckUnderTrace(), GamePath()},
               folder.Path(), "3\nhello\nwell met\n/warp cave\nfarewell\n", 20s);
  ASSERT_FALSE(traced.timedOut);
  ASSERT_EQ(traced.exitCode, 0) << traced.err;
  EXPECT_NE(traced.out.find("> [Global] : /warp cave\n> "), std::string::npos)
      << Printable(traced.out);

  const std::vector<std::string> calls = CallsOtherThanInput(*ReadWhole(folder / "calls.log"));
  // The turns that echo "hello", "well met" and "/warp cave": each from one
  // opening of the record to the next.
  std::vector<size_t> turns;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "openat record") turns.push_back(i);
  }
  ASSERT_GE(turns.size(), 6u);
  const std::vector<std::string> turn = {"openat record", "pread64", "close", "write out"};
  for (size_t t = turns.size() - 4; t + 1 < turns.size(); ++t) {
    EXPECT_EQ(std::vector<std::string>(calls.begin() + turns[t], calls.begin() + turns[t + 1]),
              turn)
        << "turn " << t;
  }
}

}  // namespace
}  // namespace e2e
