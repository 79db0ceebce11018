/*
 * Turns the text of an strace log into structured calls. ReadTrace goes through the log line by
 * line, joins the two halves of an interrupted call, and hands each whole line to ParseCall, which
 * cuts it into process, name, raw arguments and result. Arguments keep strace's own notation until
 * StringArgument or DescriptorArgument decodes one through Unescaped. The parsing depends on the
 * line format that StraceCommand's options produce, so the two must change together.
 */
#include "syscall_trace.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::string NoLeakCheckUnderTrace() {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // Put after any inherited options because the sanitizer lets a later setting win: an inherited
  // detect_leaks=1 is overridden by the one added here.
  return std::string("ASAN_OPTIONS=") +
         (sanitizer != nullptr ? std::string(sanitizer) + ":" : "") + "detect_leaks=0";
}

std::vector<std::string> StraceCommand(const std::string& tracePath) {
  // -f and -tt give the process and time columns that are read first on each line, and -y the
  // paths in angle brackets. The large -s keeps long strings whole, since StringArgument rejects a
  // shortened one.
  return {"strace", "-f", "-tt", "-y", "-x", "-s", "1000000", "-o", tracePath,
          "-E", NoLeakCheckUnderTrace(),
          "-e",
          "trace=open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,ftruncate,truncate,"
          "fsync,fdatasync,sync,syncfs,rename,renameat,renameat2,unlink,unlinkat,close,link,"
          "linkat,symlink,symlinkat,chdir,fchdir"};
}

namespace {

// Being noreturn lets SplitArguments end in this call without returning a value.
[[noreturn]] void Unreadable(const std::string& line, const std::string& why) {
  throw std::runtime_error("unreadable trace line (" + why + "): " + line);
}

// The bytes of a string or a descriptor's path as strace writes them: C
// escapes, \xHH and octal for whatever is not printable ASCII (a non-ASCII
// letter of a folder's name among them).
std::string Unescaped(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'n': bytes += '\n'; break;
      case 't': bytes += '\t'; break;
      case 'r': bytes += '\r'; break;
      case 'v': bytes += '\v'; break;
      case 'f': bytes += '\f'; break;
      case 'x':
        // Two hex digits are taken; the index then rests on the second, and the loop's own
        // increment steps past it.
        bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        if (c >= '0' && c <= '7') {
          // An octal escape has one to three digits: "\0a" is a zero byte and then "a", while
          // "\0011" is byte 1 and then "1".
          size_t digits = 1;
          while (digits < 3 && i + digits < text.size() && text[i + digits] >= '0' &&
                 text[i + digits] <= '7') {
            ++digits;
          }
          bytes += static_cast<char>(std::stoi(text.substr(i, digits), nullptr, 8));
          i += digits - 1;
        } else {
          bytes += c;  // \" and \\ stand for themselves
        }
    }
  }
  return bytes;
}

// Splits "a, "x,y", {b, c}" at the commas outside strings and brackets.
// `at` starts just after the opening parenthesis and ends on the closing one.
std::vector<std::string> SplitArguments(const std::string& line, size_t& at) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (quoted) {
      current += c;
      // The escaped character is copied along with its backslash, so \" does not end the string.
      if (c == '\\' && at + 1 < line.size()) {
        current += line[++at];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '(' || c == '[' || c == '{' || c == '<') {
      // Angle brackets count too, so a descriptor such as 3</tmp/a,b> stays one argument.
      ++depth;
    } else if (c == ')' && depth == 0) {
      // With nothing gathered, as in "sync()", the list stays empty instead of holding one empty
      // argument.
      if (!current.empty()) args.push_back(current);
      return args;
    } else if (c == ')' || c == ']' || c == '}' || c == '>') {
      --depth;
    } else if (c == ',' && depth == 0) {
      args.push_back(current);
      current.clear();
      if (at + 1 < line.size() && line[at + 1] == ' ') ++at;
      continue;
    }
    current += c;
  }
  Unreadable(line, "no closing parenthesis");
}

TracedCall ParseCall(const std::string& line) {
  TracedCall call;
  call.line = line;
  std::istringstream fields(line);
  std::string time;
  fields >> call.pid >> time;
  size_t at = static_cast<size_t>(fields.tellg());
  while (at < line.size() && line[at] == ' ') ++at;
  const size_t open = line.find('(', at);
  if (open == std::string::npos) Unreadable(line, "no call");
  call.name = line.substr(at, open - at);
  at = open + 1;
  call.args = SplitArguments(line, at);
  // Searched from the closing parenthesis on, so a " = " inside a string argument is not taken for
  // the result.
  const size_t equals = line.find(" = ", at);
  if (equals == std::string::npos) Unreadable(line, "no result");
  const std::string result = line.substr(equals + 3);
  char* end = nullptr;
  // Parsing stops at the first character that is not part of the number: "-1 ENOENT (...)" gives
  // -1, and "3</tmp/a>" gives 3 with `end` on the "<" that opens the path.
  call.result = std::strtoll(result.c_str(), &end, 10);
  if (end == result.c_str()) Unreadable(line, "result");
  if (*end == '<') {
    const size_t close = result.rfind('>');
    call.resultPath = Unescaped(result.substr(static_cast<size_t>(end - result.c_str()) + 1,
                                              close - static_cast<size_t>(end - result.c_str()) - 1));
  }
  return call;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::vector<TracedCall> ReadTrace(const std::string& traceText) {
  std::vector<TracedCall> calls;
  // A call another process interrupted: its first half, by process.
  std::map<long, std::string> unfinished;
  std::istringstream lines(traceText);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    long pid = 0;
    std::string time, rest;
    fields >> pid >> time;
    std::getline(fields, rest);
    const size_t start = rest.find_first_not_of(' ');
    rest = start == std::string::npos ? std::string() : rest.substr(start);
    if (rest.rfind("+++", 0) == 0 || rest.rfind("---", 0) == 0) continue;
    const std::string pending = " <unfinished ...>";
    if (EndsWith(rest, pending)) {
      // The process and time stay in the stored half, so the joined line has the layout ParseCall
      // expects.
      unfinished[pid] = line.substr(0, line.size() - pending.size());
      continue;
    }
    if (rest.rfind("<... ", 0) == 0) {
      const size_t resumed = rest.find(" resumed>");
      if (resumed == std::string::npos || unfinished.count(pid) == 0) Unreadable(line, "resumed");
      // "fsync(3</a>" and "<... fsync resumed>) = 0" become "fsync(3</a>) = 0"; 9 is the length of
      // " resumed>". The call takes its place in the order where it finished, not where it began.
      line = unfinished[pid] + rest.substr(resumed + 9);
      unfinished.erase(pid);
    }
    // A call the kernel never finished (the process ended inside it).
    if (EndsWith(line, " = ?")) continue;
    calls.push_back(ParseCall(line));
  }
  return calls;
}

std::string StringArgument(const std::string& arg) {
  if (arg.size() < 2 || arg.front() != '"') throw std::runtime_error("not a string: " + arg);
  // Tested before the closing quote, which a shortened string also lacks at its very end, so that
  // the error names the real cause.
  if (EndsWith(arg, "\"...")) throw std::runtime_error("string cut short: " + arg);
  if (arg.back() != '"') throw std::runtime_error("not a string: " + arg);
  return Unescaped(arg.substr(1, arg.size() - 2));
}

Descriptor DescriptorArgument(const std::string& arg) {
  Descriptor descriptor;
  const size_t open = arg.find('<');
  // Without a "<" the whole argument is taken as the number, and the path stays empty.
  const std::string number = arg.substr(0, open);
  descriptor.number = number == "AT_FDCWD" ? -100 : std::strtol(number.c_str(), nullptr, 10);
  if (open != std::string::npos && arg.back() == '>') {
    descriptor.path = Unescaped(arg.substr(open + 1, arg.size() - open - 2));
  }
  return descriptor;
}

}  // namespace e2e
