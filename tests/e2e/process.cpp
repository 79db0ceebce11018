/*
 * Runs a program as a child process with pipes on its standard streams, and gathers what it writes
 * and how it ends. The constructor forks and starts the program, Pump moves bytes both ways until
 * a condition, a deadline or the end, and Wait collects the status and what is left in the pipes.
 * These steps share the pipe descriptors, where -1 means closed, and reaped_, which tells whether
 * the status has been taken. Run joins them into one call with a time limit. The remaining helpers
 * find programs, copy files and make bytes readable in test messages.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/checksum.h"
#include "support/expected_texts.h"

namespace fs = std::filesystem;

namespace e2e {

std::string GamePath() { return GLOAM_GAME_PATH; }
std::string CompanionPath() { return GLOAM_COMPANION_PATH; }
std::string NoExportPath() { return GLOAM_NO_EXPORT_PATH; }

const char* const kClearBytes = "\x1b[H\x1b[2J\x1b[3J";

namespace {

void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void IgnoreBrokenPipes() {
  // A child that ends before reading all its input must not take the test
  // down with it.
  static const bool done = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) Fail("fcntl");
}

// Appends what can be read now; false once the pipe has reached its end.
bool Drain(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // An empty pipe is not its end: the caller keeps the descriptor. Other errors count as the
    // end.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::string& folder, std::string input,
             InputEnd inputEnd)
    : input_(std::move(input)), inputEnd_(inputEnd) {
  IgnoreBrokenPipes();
  // Everything the child needs is prepared before fork: between fork and
  // exec it only moves descriptors.
  std::vector<char*> args;
  // The pointers borrow from argv, which stays alive until the exec below.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // dup2 clears close-on-exec on its copies, so the program keeps just its standard streams. If it
  // inherited the write end of its own input, it would never see that input end.
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0) Fail("pipe2");
  if (pipe2(outPipe, O_CLOEXEC) != 0) Fail("pipe2");
  if (pipe2(errPipe, O_CLOEXEC) != 0) Fail("pipe2");

  started_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // An ignored signal stays ignored across exec, so the default is put back for the program.
    signal(SIGPIPE, SIG_DFL);
    if (dup2(inPipe[0], STDIN_FILENO) < 0 || dup2(outPipe[1], STDOUT_FILENO) < 0 ||
        dup2(errPipe[1], STDERR_FILENO) < 0 || chdir(folder.c_str()) != 0) {
      // _exit skips the exit handlers and buffered output copied from the test process. 126 means
      // the streams or folder could not be set up, 127 that exec failed.
      _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held these write ends, reading the output would never reach its end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  // A blocking write of long input could hang against a child that is itself waiting for its
  // output to be read.
  SetNonBlocking(in_);
  SetNonBlocking(outFd_);
  SetNonBlocking(errFd_);
  // Pump closes the input after its last write, and with no input there is no write.
  if (input_.empty() && inputEnd_ == InputEnd::Closes) CloseInput();
}

Child::~Child() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    Reap(Reaping::WaitsForTheEnd);
  }
  CloseFd(in_);
  CloseFd(outFd_);
  CloseFd(errFd_);
}

void Child::CloseInput() { CloseFd(in_); }

// True once the status is taken. The pid is not waited for again after that, as the system may
// give it to another process.
bool Child::Reap(Reaping how) {
  if (reaped_) return true;
  for (;;) {
    pid_t r = waitpid(pid_, &status_, how == Reaping::WaitsForTheEnd ? 0 : WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      ended_ = Clock::now();
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

// True only when `until` holds; false means the deadline or the child's end, which Running tells
// apart.
bool Child::Pump(Clock::time_point deadline,
                 const std::function<bool(const std::string& out)>& until) {
  for (;;) {
    if (until && until(out_)) return true;
    // A child may close both outputs and live on, so the loop then goes on until it is reaped or
    // time is up.
    if (reaped_ || (outFd_ < 0 && errFd_ < 0)) {
      Reap(Reaping::OnlyIfEnded);
      if (reaped_) return false;
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;

    pollfd fds[3];
    nfds_t count = 0;
    if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
    if (in_ >= 0 && written_ < input_.size()) fds[count++] = {in_, POLLOUT, 0};
    // Wake at least every few milliseconds to notice a child that has
    // ended while something else still holds its pipes.
    auto wait = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(5));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    // With 2 ms left this is {0, 2000000}; with a second left, the 5 ms cap gives {0, 5000000}.
    timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    int ready = ppoll(fds, count, &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("ppoll");
    }
    if (ready == 0) {
      // The last output is drained before the next turn, so `until` sees it before Pump returns
      // false.
      if (Reap(Reaping::OnlyIfEnded)) {
        if (outFd_ >= 0) Drain(outFd_, out_);
        if (errFd_ >= 0) Drain(errFd_, err_);
      }
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_) {
        // The pipe may take only part of the input; written_ marks where the next write goes on.
        ssize_t n = write(in_, input_.data() + written_, input_.size() - written_);
        if (n > 0) written_ += static_cast<size_t>(n);
        // The child no longer reads. Left open, the descriptor would be reported ready on every
        // turn.
        if (n < 0 && errno == EPIPE) CloseInput();
        if (in_ >= 0 && written_ == input_.size() && inputEnd_ == InputEnd::Closes) CloseInput();
      } else if (fds[i].fd == outFd_) {
        if (!Drain(outFd_, out_)) CloseFd(outFd_);
      } else if (fds[i].fd == errFd_) {
        if (!Drain(errFd_, err_)) CloseFd(errFd_);
      }
    }
  }
}

bool Child::Running() { return !Reap(Reaping::OnlyIfEnded); }

void Child::Signal(int signal) {
  if (!reaped_) kill(pid_, signal);
}

// Drops input not yet sent and waits without a time limit, which is why Run kills a late child
// first.
Outcome Child::Wait() {
  CloseInput();
  Reap(Reaping::WaitsForTheEnd);
  // The pipes now hold whatever the child wrote before it ended.
  if (outFd_ >= 0) Drain(outFd_, out_);
  if (errFd_ >= 0) Drain(errFd_, err_);
  Outcome outcome;
  outcome.exited = WIFEXITED(status_);
  if (outcome.exited) outcome.exitCode = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) outcome.signal = WTERMSIG(status_);
  outcome.out = out_;
  outcome.err = err_;
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ended_ - started_);
  return outcome;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    // Empty entries are skipped: "/usr/bin::/bin" tries two folders.
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

Outcome Run(const std::vector<std::string>& argv, const std::string& folder,
            const std::string& input, std::chrono::milliseconds timeout) {
  Child child(argv, folder, input, InputEnd::Closes);
  child.Pump(child.Started() + timeout);
  const bool timedOut = child.Running();
  if (timedOut) child.Signal(SIGKILL);
  Outcome outcome = child.Wait();
  // Set last, since Wait builds a new Outcome.
  outcome.timedOut = timedOut;
  return outcome;
}

Outcome RunGame(const std::string& folder, const std::string& input,
                std::chrono::milliseconds timeout, const std::string& program) {
  return Run({program}, folder, input, timeout);
}

TempFolder::~TempFolder() {
  if (::testing::Test::HasFailure()) Keep();
}

void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::status(from).permissions());
}

bool IsReadmeText(const std::string& bytes) {
  return bytes.size() == kReadmeLength && Fnv1a(bytes) == kReadmeChecksum;
}

// A backslash is written as \x5c, so a real line break and the two typed characters \n look
// different.
std::string Printable(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c >= 0x20 && c < 0x7f && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace e2e
