// The system calls of a chat turn of the Windows game, read from wine's
// trace of every call into a Windows DLL as the Linux game's are read from
// strace: each ntdll.Nt* call is one system call. A turn runs from one
// opening of the ban record to the next; the reads of standard input are
// left out, as they come once per buffer of input, not per turn. At most
// five: the record's open, its type query, one read, its close, and the one
// write of the echo with the next prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "relay_trace.h"

using namespace std::chrono_literals;

namespace e2e {
namespace {

// The system calls of each whole turn, on the thread that opens the record;
// the last turn, which the end of input cuts short, left out.
std::vector<std::vector<std::string>> Turns(const std::string& trace) {
  std::vector<std::vector<std::string>> turns;
  std::vector<std::string> turn;
  std::string main;
  bool inInput = false;
  for (const RelayLine& line : ReadRelay(trace)) {
    if (line.call && line.function == "KERNEL32.CreateFileW" &&
        line.rest.find("L\"34fsosc.config\"") != std::string::npos) {
      if (!main.empty()) turns.push_back(turn);
      main = line.thread;
      turn.clear();
    }
    if (main.empty() || line.thread != main) continue;
    if (line.function == "msvcrt._read") {
      // A read of descriptor 0: its first argument is all zeros.
      inInput = line.call && line.rest.find_first_not_of('0') == line.rest.find(',') &&
                line.rest.find(',') != 0;
      continue;
    }
    const std::string nt = "ntdll.Nt";
    if (line.call && !inInput && line.function.compare(0, nt.size(), nt) == 0 &&
        line.function != "ntdll.NtCurrentTeb") {
      turn.push_back(line.function.substr(6));
    }
  }
  return turns;
}

TEST(WindowsTurnCalls, AChatTurnMakesAtMostFiveSystemCalls) {
  TempFolder folder;
  ASSERT_EQ(RunGame(folder.Path(), "", 10s).exitCode, 0);  // writes the data files

  // Straight to the command loop (3, Load Game), then chat.
  const Outcome traced = e2e::Run(RelayCommand({GamePath()}), folder.Path(),
                                  Typed("3\nhello\nwell met\n/warp cave\nfarewell\n"), Allowed(40s));
  ASSERT_FALSE(traced.timedOut);
  ASSERT_EQ(traced.exitCode, 0);
  EXPECT_NE(traced.out.find(Shown("> [Global] : /warp cave\n> ")), std::string::npos)
      << Printable(traced.out);

  // The opening of the record in the start-up check, the turn that reads the
  // menu's leftover newline, then the three chat turns.
  const std::vector<std::vector<std::string>> turns = Turns(traced.err);
  ASSERT_GE(turns.size(), 5u);
  for (size_t t = turns.size() - 3; t < turns.size(); ++t) {
    std::string calls;
    for (const std::string& call : turns[t]) calls += " " + call;
    EXPECT_LE(turns[t].size(), 5u) << "turn " << t << ":" << calls;
  }
}

}  // namespace
}  // namespace e2e
