// Helpers for driving the real game binary from outside: child processes on
// pipes with a deadline, and the shared folders and whole-file helpers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/folders.h"

namespace e2e {

using Clock = std::chrono::steady_clock;

// Paths baked in by the build.
std::string GamePath();       // build/gloamspirewarrens
std::string CompanionPath();  // build/DLL/ServerHandler.dll
std::string NoExportPath();   // a real library without CheckInternet

// What the game writes to clear a terminal.
extern const char* const kClearBytes;

// How a finished child ended, and everything it wrote.
struct Outcome {
  bool exited = false;  // ended through exit(); exitCode holds its code
  int exitCode = -1;
  int signal = 0;  // the signal that ended it, if one did
  bool timedOut = false;
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{0};
};

// What a Child's standard input does once the input given to it is used up.
enum class InputEnd {
  Closes,    // the child then sees the end of its input
  StaysOpen  // open, more may be sent, until the child ends
};

// A child process whose standard input, output and error are pipes. The
// input is written as the child reads it; output is collected while pumping.
class Child {
 public:
  // Starts argv[0] (searched on PATH when it has no '/') inside `folder`.
  Child(const std::vector<std::string>& argv, const std::string& folder, std::string input,
        InputEnd inputEnd);
  ~Child();  // kills and reaps a child that is still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Moves bytes until `until` holds for the output so far, the child has
  // ended, or the deadline has passed. True when `until` held.
  bool Pump(Clock::time_point deadline,
            const std::function<bool(const std::string& out)>& until = nullptr);

  // More input, written as the child reads it.
  void Send(const std::string& more) { input_ += more; }

  void Signal(int signal);
  bool Running();
  pid_t Pid() const { return pid_; }

  // Reaps the child (waiting for it), collecting what is left in the pipes.
  Outcome Wait();

  const std::string& Out() const { return out_; }
  Clock::time_point Started() const { return started_; }

 private:
  // Whether reaping waits for the child to end or only looks.
  enum class Reaping { WaitsForTheEnd, OnlyIfEnded };
  // True once the child is reaped.
  bool Reap(Reaping how);
  void CloseInput();

  pid_t pid_ = -1;
  int in_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string input_;
  size_t written_ = 0;
  InputEnd inputEnd_;
  bool reaped_ = false;
  int status_ = 0;
  std::string out_;
  std::string err_;
  Clock::time_point started_;
  Clock::time_point ended_;
};

// The full path of the program of this name that PATH leads to; empty when
// there is none.
std::string FindProgram(const std::string& name);

// Runs a child to its end with the whole input, killing it at the timeout.
Outcome Run(const std::vector<std::string>& argv, const std::string& folder,
            const std::string& input, std::chrono::milliseconds timeout);

// Runs the game binary at `program` (default: the one the build made).
Outcome RunGame(const std::string& folder, const std::string& input,
                std::chrono::milliseconds timeout, const std::string& program = GamePath());

// A fresh folder under the temporary directory, removed at the end of its
// scope unless the running test has failed or Keep() was called (its path
// is then printed).
class TempFolder : public support::TempFolder {
 public:
  TempFolder() : support::TempFolder("gloam-e2e-") {}
  ~TempFolder();
};

using support::ReadWhole;
using support::WriteWhole;
// Copies a file, keeping its permission bits.
void CopyFile(const std::string& from, const std::string& to);

// README.txt as the file set-up writes it (kReadmeLength bytes with
// kReadmeChecksum).
bool IsReadmeText(const std::string& bytes);

// Non-printing bytes shown as \xNN, for failure messages.
std::string Printable(const std::string& bytes);

}  // namespace e2e
