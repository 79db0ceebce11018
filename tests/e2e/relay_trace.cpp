/*
 * Adds wine's relay trace to a game command and turns the resulting text into call and return
 * records, passing over lines of another shape instead of failing.
 */
#include "relay_trace.h"

#include <sstream>

#include "process.h"

namespace e2e {

std::vector<std::string> RelayCommand(const std::vector<std::string>& program) {
  std::vector<std::string> command = GameCommand(program, true);
  // Counting back over the program's own words and one more lands on wine: in {env, A=1, wine,
  // game.exe} the assignment goes in at index 2.
  command.insert(command.end() - static_cast<std::ptrdiff_t>(program.size()) - 1,
                 "WINEDEBUG=+relay");
  return command;
}

std::vector<RelayLine> ReadRelay(const std::string& trace) {
  std::vector<RelayLine> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    RelayLine read;
    read.thread = line.substr(0, colon);
    size_t at = colon + 1;
    if (line.compare(at, 4, "Call") == 0) {
      read.call = true;
      at += 4;
    } else if (line.compare(at, 3, "Ret") == 0) {
      at += 3;
    } else {
      continue;
    }
    const size_t start = line.find_first_not_of(' ', at);
    const size_t paren = line.find('(', at);
    // A space must follow the keyword, so a longer word beginning with Call or Ret is dropped.
    if (start == std::string::npos || start == at || paren == std::string::npos) continue;
    read.function = line.substr(start, paren - start);
    read.rest = line.substr(paren + 1);
    lines.push_back(std::move(read));
  }
  return lines;
}

}  // namespace e2e
