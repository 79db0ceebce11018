/*
 * Silences the console and standard streams for a fuzz run, and reports failures through C stdio,
 * which a redirected std::cerr does not affect.
 */
#include "support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "support/quiet_console.h"

namespace fuzz {

void QuietConsole() {
  support::QuietConsole();

  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0) {
    std::perror("fuzz: cannot point standard input at /dev/null");
    std::abort();
  }
  // If descriptor 0 was closed on entry, open returns 0 itself, and closing it would undo the
  // redirection.
  if (null != STDIN_FILENO) close(null);
}

// Members are destroyed in reverse order, so the redirections end before their buffers go.
RedirectedStreams::RedirectedStreams(const std::string& input)
    : in_(input),
      redirectedIn_(std::cin, in_.rdbuf()),
      redirectedOut_(std::cout, &null_),
      redirectedErr_(std::cerr, &null_) {}

void Fail(const std::string& what, const std::string& input) {
  std::fprintf(stderr, "\nfuzz: %s\ninput (%zu bytes): ", what.c_str(), input.size());
  for (unsigned char c : input.substr(0, 200)) {
    // Backslash is escaped too, as \x5c, so that it cannot be mistaken for the start of an escape.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fputs(input.size() > 200 ? "...\n" : "\n", stderr);
  std::abort();
}

}  // namespace fuzz
