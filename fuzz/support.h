// What every fuzz target needs around the game beyond the tests' shared
// helpers (support/): a console that never sleeps, clears or waits for a
// key, standard streams pointed away from the terminal, and the report of a
// wrong answer.
#pragma once

#include <sstream>
#include <string>

#include "support/streams.h"

namespace fuzz {

// Pauses and screen clears do nothing, and descriptor 0 is /dev/null, so the
// error box for a missing companion library can never wait for Enter.
void QuietConsole();

// While alive, std::cin reads `input` and std::cout and std::cerr write
// nowhere; the stream states are cleared on the way in and out.
class RedirectedStreams {
 public:
  explicit RedirectedStreams(const std::string& input);

 private:
  support::NullBuffer null_;
  std::istringstream in_;
  support::Redirect redirectedIn_;
  support::Redirect redirectedOut_;
  support::Redirect redirectedErr_;
};

// Reports a wrong answer on the real standard error and aborts, so that
// libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const std::string& what, const std::string& input);

}  // namespace fuzz
