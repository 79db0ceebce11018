// Reads the file-system calls of a run from strace's output, as written by
// `strace -f -tt -y -x -s BIG -o FILE`: one call a line, descriptors with the
// path they stand for ("3</tmp/x/GameData.config>"), strings in C escapes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The strace options that make the output these functions read.
std::vector<std::string> StraceCommand(const std::string& tracePath);

// "ASAN_OPTIONS=...", for strace's -E, that leaves a sanitized build's leak
// check out: LeakSanitizer cannot work under ptrace, and ends the traced run
// with an error of its own. Everything else is checked as always.
std::string NoLeakCheckUnderTrace();

struct TracedCall {
  std::string line;  // as strace wrote it (joined when it was interrupted)
  long pid = 0;
  std::string name;               // "openat", "write", ...
  std::vector<std::string> args;  // raw text of each argument
  long long result = -1;
  std::string resultPath;  // the path strace gave a returned descriptor, if any
};

// Every completed call in the trace file, in order; signals and exits left
// out. A line it cannot read throws.
std::vector<TracedCall> ReadTrace(const std::string& traceText);

// A C-escaped string argument ("a\n\x01"); throws when it is not one or
// strace cut it short.
std::string StringArgument(const std::string& arg);

// A descriptor argument "3</path>" or "AT_FDCWD</path>": its number (-100
// for AT_FDCWD) and path.
struct Descriptor {
  long number = -1;
  std::string path;
};
Descriptor DescriptorArgument(const std::string& arg);

}  // namespace e2e
