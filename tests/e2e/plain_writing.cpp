/*
 * Runs one table row from preparation to verdict and holds the steps that rows share. The test
 * body calls the row's prepare step, then a session, then its check, all on one Place. Preparation
 * leaves noted values and undo steps in that Place, the session leaves the game's output there,
 * and the checks read them back. PlayOnce drives the real game as a child process, wrapped in
 * whatever tools the row asks for.
 */
#include "plain_writing.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {

const std::string kBanScreenLine = "Access denied. You are banned from the Gloamspirewarrens.\n";

std::string RecordAfter(int offenses) {
  // Three offenses or more give the same banned text; a lower count is printed as it is, so -5
  // gives "Offenses: -5".
  return offenses >= 3 ? std::string(kBannedRecord)
                       : "Banned: False\nOffenses: " + std::to_string(offenses) + "\n";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void Own(const std::string& path, uid_t user) {
  // lchown changes a link itself, not its target. The group gets the same number as the user.
  if (lchown(path.c_str(), user, user) != 0) throw std::runtime_error("lchown " + path);
}

void Mode(const std::string& path, mode_t mode) {
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
}

Row Case(const char* name, Row::Prepare prepare, Row::Check check) {
  Row row;
  row.name = name;
  row.prepare = std::move(prepare);
  row.check = std::move(check);
  return row;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

void ExpectWrittenHere(const Place& place, const Row& row) {
  EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kAylaSave);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
}

std::string Trace(const Place& place) { return place.root + "/trace"; }

void PlayOnce(Place& place, const Row& row) {
  // Each wrapper goes in front of the command built so far, so the last one added starts first:
  // unshare, strace, the change to the player, the sandbox, the game.
  std::vector<std::string> game = {row.unprivileged ? GameForAnyUser() : GamePath()};
  if (row.landlocked) game.insert(game.begin(), GLOAM_LANDLOCKED_PATH);
  if (row.unprivileged) game = AsPlayer(game);
  if (!row.traced.empty() || !row.slowed.empty()) {
    const std::string calls = row.traced.empty() ? row.slowed : row.traced;
    std::vector<std::string> strace = {FindProgram("strace"), "-f", "-qq", "-o", Trace(place),
                                       "-E", NoLeakCheckUnderTrace(), "-e", "trace=" + calls};
    if (!row.slowed.empty()) {
      // strace counts this delay in microseconds: 100000 is 0.1 s.
      strace.insert(strace.end(), {"-e", "inject=" + row.slowed + ":delay_enter=100000"});
    }
    game.insert(game.begin(), strace.begin(), strace.end());
  }
  if (row.ownPidNamespace) {
    // A new PID namespace takes in only children, hence --fork; --mount-proc gives them a matching
    // /proc.
    game.insert(game.begin(), {FindProgram("unshare"), "--pid", "--fork", "--mount-proc"});
  }
  Child child(game, place.game, SaveAndOffend(row.offenses), InputEnd::Closes);
  const bool banned = child.Pump(Clock::now() + 20s, [](const std::string& out) {
    return out.find(kBanScreenLine) != std::string::npos;
  });
  // A game showing the ban screen is ended by this signal, so its exit code is checked only when
  // there was no ban.
  if (banned) child.Signal(SIGKILL);
  const Outcome outcome = child.Wait();
  place.output = outcome.out;
  const std::string shown = Printable(outcome.out) + Printable(outcome.err);
  EXPECT_EQ(banned, row.offenses >= 3) << shown;
  if (!banned) {
    EXPECT_EQ(outcome.exitCode, 0) << shown;
  }
  EXPECT_EQ(Count(outcome.out, "Game Saved.\n"), row.saves ? 2u : 0u) << shown;
  EXPECT_EQ(Count(outcome.out, "Could not save game.\n"), row.saves ? 0u : 2u) << shown;
  EXPECT_EQ(Count(outcome.out, "Banned word detected!\n"), static_cast<size_t>(row.offenses))
      << shown;
  // Where the game sets its files up, it writes all three.
  EXPECT_EQ(Count(outcome.out, "Setup incomplete"), 0u) << shown;
}

void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

std::string PlayersFilesWithMode(Place& place, mode_t mode) {
  const std::string missing = MissingForUnprivilegedRuns();
  if (!missing.empty()) return missing;
  SetUpDataFiles(place.game);
  Own(place.game, kPlayer);
  for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
    Own(place.Game(name), kPlayer);
    // The mode is set after the owner, since a change of owner can clear the set-user-ID and
    // set-group-ID bits.
    Mode(place.Game(name), mode);
  }
  return std::string();
}

void ExpectModeKept(const Place& place, mode_t mode) {
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    struct stat info;
    ASSERT_EQ(stat(place.Game(name).c_str(), &info), 0) << name;
    // The mask drops the file type: 0100600 becomes 0600.
    EXPECT_EQ(info.st_mode & 07777, mode) << name;
  }
}

void ExpectNothingLeftBehind(const Place& place) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(place.game)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"34fsosc.config", "GameData.config", "README.txt"}));
}

void NoteInodes(Place& place) {
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    const int fd = open(place.Game(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) Fail(std::string("open ") + name);
    // The save is noted first and the record second; ExpectReplaced compares by that position.
    place.undos.push_back([fd] { close(fd); });
    place.noted.push_back(std::to_string(info.st_ino));
  }
}

void ExpectReplaced(const Place& place, bool replaced) {
  const char* const names[] = {"GameData.config", "34fsosc.config"};
  for (size_t i = 0; i < 2; ++i) {
    struct stat info;
    ASSERT_EQ(stat(place.Game(names[i]).c_str(), &info), 0) << names[i];
    EXPECT_EQ(std::to_string(info.st_ino) != place.noted.at(i), replaced)
        << names[i] << (replaced ? " was written in place" : " was replaced");
  }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return std::string(info.param.name);
}

TEST_P(PlainWritingSucceeds, AndTheGameWritesAsItWould) {
  const Row& row = GetParam();
  Place place;
  std::string why;
  try {
    why = row.prepare(place);
  } catch (const std::exception& error) {
    // FAIL and GTEST_SKIP both return from here, and Place's destructor still runs the undo steps
    // gathered so far.
    FAIL() << "preparing the folder: " << error.what();
  }
  if (!why.empty()) GTEST_SKIP() << why;
  if (row.play) {
    row.play(place);
  } else {
    PlayOnce(place, row);
  }
  if (row.check) row.check(place, row);
}

}  // namespace e2e
