// The game in a real terminal (tmux): the screen clear must leave the title
// box at the very top of the screen, with nothing above it and nothing in
// the scroll-back, not merely put the right bytes into a stream. Runs
// against the Linux game and, under wine, the Windows one (whose "cls" wine
// turns into the terminal's own clear).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

using namespace std::chrono_literals;

namespace e2e {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// A tmux server of our own on a private socket, run in the foreground as
// our child so that it is killed and reaped whatever happens. It reads a
// configuration of its own, not the user's, and runs a session's command
// through /bin/sh: by default tmux runs it through the user's login shell,
// which may be one (nologin) that runs nothing.
class Tmux {
 public:
  explicit Tmux(const TempFolder& folder)
      : folder_(folder.Path()),
        socket_(folder / "tmux.sock"),
        server_({"tmux", "-f", Configuration(folder), "-S", socket_, "-D"}, folder_, "",
                InputEnd::StaysOpen) {
    // A client started before the socket exists would start a server of
    // its own.
    const auto deadline = Clock::now() + 10s;
    while (access(socket_.c_str(), F_OK) != 0 && server_.Running() && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  ~Tmux() {
    Command({"kill-server"});
    server_.Pump(Clock::now() + 5s);
  }

  bool Ready() const { return access(socket_.c_str(), F_OK) == 0; }

  Outcome Command(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"tmux", "-S", socket_});
    return Run(arguments, folder_, "", 10s);
  }

  // The visible screen; capture-pane drops trailing spaces.
  std::vector<std::string> Screen() { return Lines(Command({"capture-pane", "-p"}).out); }
  // The scroll-back and the screen together.
  std::vector<std::string> History() {
    return Lines(Command({"capture-pane", "-p", "-S", "-", "-E", "-"}).out);
  }

  // Polls until the screen shows `text`; false after the deadline.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = Allowed(10s)) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      for (const std::string& line : Screen()) {
        if (line.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  static std::string Configuration(const TempFolder& folder) {
    const std::string path = folder / "tmux.conf";
    WriteWhole(path, "set-option -g default-shell /bin/sh\n");
    return path;
  }

  std::string folder_;
  std::string socket_;
  Child server_;
};

// The screen below the expected lines holds nothing.
void ExpectScreen(const std::vector<std::string>& screen, const std::vector<std::string>& top) {
  ASSERT_GE(screen.size(), top.size());
  for (size_t i = 0; i < top.size(); ++i) EXPECT_EQ(screen[i], top[i]) << "line " << i + 1;
  for (size_t i = top.size(); i < screen.size(); ++i) EXPECT_EQ(screen[i], "") << "line " << i + 1;
}

TEST(RealTerminal, StartUpScreenBeginsWithTheTitleBox) {
  if (FindProgram("tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  unsetenv("TMUX");  // a private server, even when the suite runs inside tmux
  TempFolder folder;
  Tmux tmux(folder);
  ASSERT_TRUE(tmux.Ready()) << "the tmux server did not start";

  // tmux hands a command of one word to the shell, which would split a
  // path with a space in it or expand a $; words from two on it runs as
  // they are, so env comes first.
  std::vector<std::string> session = {"new-session", "-d", "-x", "80", "-y", "30", "-c",
                                      folder.Path(), "env"};
  for (const std::string& word : GameCommand({GamePath()}, true)) session.push_back(word);
  const Outcome started = tmux.Command(session);
  ASSERT_EQ(started.exitCode, 0) << started.err;
  ASSERT_TRUE(tmux.WaitFor("3. Embrace the Forgotten Path (Load Game)"));

  const std::vector<std::string> menu = {
      "|===================|",
      "| Gloamspirewarrens |",
      "|===================|",
      "1. Rekindle the Echoes (Reload Assets)",
      "2. Forge a New Echo (New Game)",
      "3. Embrace the Forgotten Path (Load Game)",
      "",
      ">",
  };
  const std::vector<std::string> screen = tmux.Screen();
  EXPECT_EQ(screen.size(), 30u);
  ExpectScreen(screen, menu);
  // The start-up lines are gone from the scroll-back too.
  const std::vector<std::string> history = tmux.History();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.front(), menu.front());

  // The next screen replaces the menu in the same way.
  ASSERT_EQ(tmux.Command({"send-keys", "2", "Enter"}).exitCode, 0);
  ASSERT_TRUE(tmux.WaitFor("Races: Orc"));
  ExpectScreen(tmux.Screen(), {"Please Select A Race.", "Races: Orc", "", ">"});

  ASSERT_EQ(tmux.Command({"send-keys", "Orc", "Enter"}).exitCode, 0);
  ASSERT_TRUE(tmux.WaitFor("Please Name Your Character."));
  ExpectScreen(tmux.Screen(), {"Please Name Your Character.", "", ">"});

  // The name leaves its line's end to the command loop's first read, which
  // prompts once more; the chat line then stands on the cleared screen.
  ASSERT_EQ(tmux.Command({"send-keys", "Ayla", "Enter"}).exitCode, 0);
  ASSERT_TRUE(tmux.WaitFor("> >"));
  ExpectScreen(tmux.Screen(), {"> >"});
  ASSERT_EQ(tmux.Command({"send-keys", "hello", "Enter"}).exitCode, 0);
  ASSERT_TRUE(tmux.WaitFor("[Global] Ayla: hello"));
  ExpectScreen(tmux.Screen(), {"> > hello", "[Global] Ayla: hello", ">"});
}

// At a terminal an end of input is given with Ctrl-D on an empty line; on a
// line with something typed, the first Ctrl-D hands that over without a
// newline and the second is the end. Seen once, the end ends the game at
// every prompt, as it does from a pipe: no third Ctrl-D is waited for.
struct TerminalEndCase {
  const char* name;
  std::vector<std::string> lines;  // typed with Enter first, to reach the prompt
  const char* prompt;              // on the screen once the prompt is reached
  const char* typed;               // then typed without Enter, and Ctrl-D twice
};

void PrintTo(const TerminalEndCase& c, std::ostream* os) { *os << c.name; }

class RealTerminalEndOfInput : public ::testing::TestWithParam<TerminalEndCase> {};

TEST_P(RealTerminalEndOfInput, EndsTheGameOnceSeen) {
  const TerminalEndCase& c = GetParam();
  if (kWindowsGame) {
    GTEST_SKIP() << "Ctrl-D is the end of input of a POSIX terminal only; "
                    "a Windows console's is Ctrl-Z";
  }
  if (FindProgram("tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  unsetenv("TMUX");
  TempFolder folder;
  Tmux tmux(folder);
  ASSERT_TRUE(tmux.Ready()) << "the tmux server did not start";

  // /bin/sh runs the game ("$0") and, once it has ended, puts its exit code
  // whole into a file, under its name only when it is written.
  const std::string status = folder / "exit-status";
  const std::string script = "\"$0\"; echo $? >exit-status.new && mv exit-status.new exit-status";
  const Outcome started = tmux.Command({"new-session", "-d", "-x", "80", "-y", "30", "-c",
                                        folder.Path(), "/bin/sh", "-c", script, GamePath()});
  ASSERT_EQ(started.exitCode, 0) << started.err;
  ASSERT_TRUE(tmux.WaitFor("3. Embrace the Forgotten Path (Load Game)"));
  for (const std::string& line : c.lines) {
    ASSERT_EQ(tmux.Command({"send-keys", "-l", line}).exitCode, 0);
    ASSERT_EQ(tmux.Command({"send-keys", "Enter"}).exitCode, 0);
  }
  ASSERT_TRUE(tmux.WaitFor(c.prompt)) << "the prompt \"" << c.prompt << "\" never came";
  ASSERT_EQ(tmux.Command({"send-keys", "-l", c.typed}).exitCode, 0);
  ASSERT_EQ(tmux.Command({"send-keys", "C-d"}).exitCode, 0);
  ASSERT_EQ(tmux.Command({"send-keys", "C-d"}).exitCode, 0);

  const auto deadline = Clock::now() + 10s;
  std::optional<std::string> code;
  while (!(code = ReadWhole(status)) && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  if (!code) {
    std::string screen;
    for (const std::string& line : tmux.Screen()) screen += line + "\n";
    FAIL() << "the game is still waiting for input; its screen:\n" << screen;
  }
  EXPECT_EQ(*code, "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, RealTerminalEndOfInput,
    ::testing::Values(TerminalEndCase{"MenuLoneSign", {}, "3. Embrace", "-"},
                      TerminalEndCase{"MenuTooLarge", {}, "3. Embrace", "99999999999"},
                      TerminalEndCase{"Race", {"2"}, "Races: Orc", "Or"},
                      TerminalEndCase{"Name", {"2", "Orc"}, "Please Name Your Character.", "Ayla"},
                      TerminalEndCase{"Chat", {"3"}, "Loading Save Data...", "hello"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
