// Wine's trace of a Windows program's calls into its DLLs (WINEDEBUG=+relay),
// on the program's standard error: a line for each call and one for each
// return, "0024:Call KERNEL32.CreateFileW(...) ret=..." and
// "0024:Ret  KERNEL32.CreateFileW() retval=... ret=...". The Windows
// game's counterpart of strace's log.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// `program` under wine with its calls traced on standard error. The live
// prefix of the build ends in `env ... wine`: an assignment put just before
// wine wins over the build's own WINEDEBUG.
std::vector<std::string> RelayCommand(const std::vector<std::string>& program);

struct RelayLine {
  std::string thread;    // "0024"
  bool call = false;     // a call, or else a return
  std::string function;  // "KERNEL32.CreateFileW"
  std::string rest;      // everything after the function's "("
};

// Every call and return line of the trace, in order; other lines left out.
std::vector<RelayLine> ReadRelay(const std::string& trace);

}  // namespace e2e
