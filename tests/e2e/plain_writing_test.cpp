// Places where a plain truncate-and-write of a data file succeeds, and what
// it keeps there: the real game is set up in a prepared folder, creates a
// character, saves and commits offenses, and each row checks what plain
// writing would have given, the bytes and the property kept (a link still a
// link, a second name, an owner, an access list), or, for a link planted in
// a sticky folder, that it is not followed.
#include <fcntl.h>
#include <signal.h>
#include <dirent.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "prepared_folder.h"
#include "process.h"
#include "support/expected_texts.h"
#include "support/file_flags_posix.h"
#include "syscall_trace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

const std::string kBanScreenLine = "Access denied. You are banned from the Gloamspirewarrens.\n";
// "Load Game" straight after start-up: no race, no name.
const std::string kLoadedSave =
    "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \nCurrent Warp: None\n";

// The record after `offenses` offenses counted from a fresh one, or, below
// zero, a record of that count with no ban in sight.
std::string RecordAfter(int offenses) {
  return offenses >= 3 ? std::string(kBannedRecord)
                       : "Banned: False\nOffenses: " + std::to_string(offenses) + "\n";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The folders of one row: `game` is where the game runs, `synced` another
// folder beside it (a synced folder, another disk), both under a scratch
// folder every user may pass through.
struct Place {
  Place() : root(fs::canonical(scratch.Path()).string()), game(root + "/game"),
            synced(root + "/synced") {
    fs::create_directory(game);
    fs::create_directory(synced);
    fs::permissions(root, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  }
  ~Place() {
    for (auto undo = undos.rbegin(); undo != undos.rend(); ++undo) (*undo)();
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  std::string Game(const std::string& name) const { return game + "/" + name; }
  std::string Synced(const std::string& name) const { return synced + "/" + name; }

  TempFolder scratch;
  std::string root, game, synced;
  std::unique_ptr<TmpfsMount> mount;  // taken down before the folder goes
  std::unique_ptr<ImageMount> image;  // likewise
  std::string output;                 // what the game wrote to standard output
  std::vector<std::string> noted;     // what a row's check compares with
  // What a row set up that must be undone before the folder goes: a helper
  // process to end, a flag to clear. Last in, first undone.
  std::vector<std::function<void()>> undos;
};

void Own(const std::string& path, uid_t user) {
  if (lchown(path.c_str(), user, user) != 0) throw std::runtime_error("lchown " + path);
}

void Mode(const std::string& path, mode_t mode) {
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
}

// The data files set up in `synced` and linked from the game's folder.
void LinkFromSynced(const Place& place, bool relative) {
  SetUpDataFiles(place.synced);
  for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
    const std::string target = relative ? std::string("../synced/") + name : place.Synced(name);
    fs::create_symlink(target, place.Game(name));
  }
}

// Fills the file system of `folder` with one file until no block is left.
void FillBlocks(const std::string& folder) {
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create the filler");
  const std::string chunk(4096, 'x');
  for (size_t size = chunk.size(); size > 0; size /= 2) {
    while (write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  close(fd);
  struct statvfs disk;
  if (statvfs(folder.c_str(), &disk) != 0 || disk.f_bfree != 0) {
    throw std::runtime_error("the disk still has free blocks");
  }
}

// Takes every free inode of the file system of `folder` with empty files.
void FillInodes(const std::string& folder) {
  for (int i = 0;; ++i) {
    const int fd = open((folder + "/empty" + std::to_string(i)).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) break;
    close(fd);
  }
  struct statvfs disk;
  if (statvfs(folder.c_str(), &disk) != 0 || disk.f_ffree != 0) {
    throw std::runtime_error("the disk still has free inodes");
  }
}

std::string AccessList(const std::string& path) {
  return Run({"getfacl", "-c", path}, "/", "", 5s).out;
}

// One row: how the place is prepared (an empty string to go on, else why
// it cannot run here), how the player plays, and what plain writing gives.
// Made with Case() and read at the call site through its named steps:
// Case("X", prepare, check).AsThePlayer().Offenses(3).SavesFail().
struct Row {
  using Prepare = std::function<std::string(Place&)>;
  using Check = std::function<void(const Place&, const Row&)>;
  using Play = std::function<void(const Place&)>;

  const char* name = "";
  Prepare prepare;
  Check check;
  bool unprivileged = false;  // run as the unprivileged player, not as root
  int offenses = 1;
  bool saves = true;          // "/save" succeeds
  bool ownPidNamespace = false;  // the game runs as process 1 of a namespace
  bool landlocked = false;       // in a sandbox that lets nothing be removed
  std::string traced;            // system calls strace writes to Trace(place)
  std::string slowed;            // system calls strace delays a tenth of a second
  Play play;                  // replaces the usual session

  Row AsThePlayer() const {
    Row row = *this;
    row.unprivileged = true;
    return row;
  }
  Row Offenses(int count) const {
    Row row = *this;
    row.offenses = count;
    return row;
  }
  Row SavesFail() const {
    Row row = *this;
    row.saves = false;
    return row;
  }
  Row InItsOwnPidNamespace() const {
    Row row = *this;
    row.ownPidNamespace = true;
    return row;
  }
  Row Landlocked() const {
    Row row = *this;
    row.landlocked = true;
    return row;
  }
  Row Traced(const char* calls) const {
    Row row = *this;
    row.traced = calls;
    return row;
  }
  Row SlowedAt(const char* calls) const {
    Row row = *this;
    row.slowed = calls;
    return row;
  }
  Row PlayedBy(Play session) const {
    Row row = *this;
    row.play = std::move(session);
    return row;
  }
};

// A row run as root, one offense, both saves succeeding.
Row Case(const char* name, Row::Prepare prepare, Row::Check check) {
  Row row;
  row.name = name;
  row.prepare = std::move(prepare);
  row.check = std::move(check);
  return row;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The save and the record in the game's folder, as the session writes them.
void ExpectWrittenHere(const Place& place, const Row& row) {
  EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kAylaSave);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
}

// Links from a game folder that takes no new entries, to the player's own
// files in the synced folder, which takes new entries only when it is the
// player's own too. Relative links there, absolute ones otherwise.
std::string LinksInReadOnlyFolder(Place& place, bool syncedIsThePlayers) {
  const std::string missing = MissingForUnprivilegedRuns();
  if (!missing.empty()) return missing;
  LinkFromSynced(place, syncedIsThePlayers);
  for (const auto& entry : fs::directory_iterator(place.synced)) Own(entry.path(), kPlayer);
  if (syncedIsThePlayers) {
    Own(place.synced, kPlayer);
  } else {
    Mode(place.synced, 0555);
  }
  Mode(place.game, 0555);
  return std::string();
}

// The links still links, the files they lead to written.
void ExpectLinkedAndWritten(const Place& place, const Row& row) {
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    EXPECT_TRUE(fs::is_symlink(place.Game(name))) << name << " is no longer a link";
  }
  EXPECT_EQ(ReadWhole(place.Synced("GameData.config")), kAylaSave);
  EXPECT_EQ(ReadWhole(place.Synced("34fsosc.config")), RecordAfter(row.offenses));
}

// The game's folder on a tmpfs with these options, its data files set up
// and the disk then filled.
std::string FullDisk(Place& place, const std::string& options,
                     void (*fill)(const std::string& folder)) {
  place.mount = std::make_unique<TmpfsMount>(place.game, options);
  if (!place.mount->Why().empty()) return place.mount->Why();
  SetUpDataFiles(place.game);
  fill(place.game);
  return std::string();
}

// Where a traced row's strace writes.
std::string Trace(const Place& place) { return place.root + "/trace"; }

// The usual session: a new character, two saves, the row's offenses; a ban
// screen, once it shows, ends it.
void PlayOnce(Place& place, const Row& row) {
  std::vector<std::string> game = {row.unprivileged ? GameForAnyUser() : GamePath()};
  if (row.landlocked) game.insert(game.begin(), GLOAM_LANDLOCKED_PATH);
  if (row.unprivileged) game = AsPlayer(game);
  if (!row.traced.empty() || !row.slowed.empty()) {
    const std::string calls = row.traced.empty() ? row.slowed : row.traced;
    std::vector<std::string> strace = {FindProgram("strace"), "-f", "-qq", "-o", Trace(place),
                                       "-E", NoLeakCheckUnderTrace(), "-e", "trace=" + calls};
    if (!row.slowed.empty()) {
      strace.insert(strace.end(), {"-e", "inject=" + row.slowed + ":delay_enter=100000"});
    }
    game.insert(game.begin(), strace.begin(), strace.end());
  }
  if (row.ownPidNamespace) {
    game.insert(game.begin(), {FindProgram("unshare"), "--pid", "--fork", "--mount-proc"});
  }
  Child child(game, place.game, SaveAndOffend(row.offenses), InputEnd::Closes);
  const bool banned = child.Pump(Clock::now() + 20s, [](const std::string& out) {
    return out.find(kBanScreenLine) != std::string::npos;
  });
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

// Why pid namespaces cannot be made here, or empty.
std::string PidNamespacesMissing() {
  if (geteuid() != 0) return "needs root, for pid namespaces";
  if (FindProgram("unshare").empty()) return "needs unshare (util-linux)";
  const Outcome probe = Run({"unshare", "--pid", "--fork", "--mount-proc", "true"}, "/", "", 5s);
  if (probe.exitCode != 0) return "cannot make a pid namespace here: " + probe.err;
  return std::string();
}

// One copy saves in a loop, with an offense now and then, while others
// start again and again in pid namespaces of their own, where its process
// id means nothing: each start-up looks for leftovers while the saving
// copy's temporary may be there. The saves go on until all the start-ups
// have come and gone, however fast the disk takes them.
void SaveWhileOthersStartUnseen(const Place& place) {
  constexpr int kStartUps = 30;
  constexpr int kSavesPerOffense = 40;
  // Far from a ban, so that no ban screen stops the saves.
  constexpr int kFirstCount = -1000;
  WriteWhole(place.Game("34fsosc.config"), RecordAfter(kFirstCount));
  Child saver({GamePath()}, place.game, "3\n/save\n", InputEnd::StaysOpen);
  int saves = 1;
  // The start-ups begin with the saves, once the menu's pause is over.
  ASSERT_TRUE(saver.Pump(Clock::now() + 10s, [](const std::string& out) {
    return out.find("Game Saved.\n") != std::string::npos;
  })) << Printable(saver.Out());
  const std::vector<std::string> unseen = {FindProgram("unshare"), "--pid", "--fork",
                                           "--mount-proc", GamePath()};
  std::vector<std::unique_ptr<Child>> starts;
  int started = 0, ended = 0, offenses = 0;
  std::set<std::string> torn;
  const Clock::time_point deadline = Clock::now() + 40s;
  while (ended < kStartUps && saver.Running() && Clock::now() < deadline) {
    // A few lines ahead of the game, never many.
    while (saves - static_cast<int>(Count(saver.Out(), "Game Saved.\n") +
                                    Count(saver.Out(), "Could not save game.\n")) < 8) {
      saver.Send("/save\n");
      if (++saves % kSavesPerOffense == 0) {
        saver.Send("shit\n");
        ++offenses;
      }
    }
    saver.Pump(Clock::now() + 2ms);
    for (auto& start : starts) {
      start->Pump(Clock::now() + 1ms);
      if (!start->Running()) {
        const Outcome outcome = start->Wait();
        EXPECT_EQ(outcome.exitCode, 0) << Printable(outcome.out) << Printable(outcome.err);
        start.reset();
        ++ended;
      }
    }
    starts.erase(std::remove(starts.begin(), starts.end(), nullptr), starts.end());
    while (starts.size() < 3 && started < kStartUps) {
      starts.push_back(std::make_unique<Child>(unseen, place.game, "", InputEnd::Closes));
      ++started;
    }
    const std::optional<std::string> save = ReadWhole(place.Game("GameData.config"));
    if (save != kDefaultSave && save != kLoadedSave) torn.insert(Printable(save.value_or("")));
  }
  const Outcome outcome = saver.Wait();
  EXPECT_EQ(ended, kStartUps) << "the start-ups did not all end in time";
  EXPECT_EQ(Count(outcome.out, "Game Saved.\n"), static_cast<size_t>(saves));
  EXPECT_EQ(Count(outcome.out, "Could not save game.\n"), 0u);
  EXPECT_EQ(Count(outcome.out, "Banned word detected!\n"), static_cast<size_t>(offenses));
  EXPECT_EQ(torn, std::set<std::string>{});
  EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kLoadedSave);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(kFirstCount + offenses));
}

// ---- What the rows below set up -------------------------------------------

void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The data files set up here, and the save and record (and README) handed
// to the player with these mode bits.
std::string PlayersFilesWithMode(Place& place, mode_t mode) {
  const std::string missing = MissingForUnprivilegedRuns();
  if (!missing.empty()) return missing;
  SetUpDataFiles(place.game);
  Own(place.game, kPlayer);
  for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
    Own(place.Game(name), kPlayer);
    Mode(place.Game(name), mode);
  }
  return std::string();
}

// Every mode bit of the save and the record, as they were set up.
void ExpectModeKept(const Place& place, mode_t mode) {
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    struct stat info;
    ASSERT_EQ(stat(place.Game(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, mode) << name;
  }
}

// A process of this test's that holds a read lease on `path` and lets it go
// at the break signal, as a file server's delegation does; it lives until
// the row is undone.
std::string HoldLease(Place& place, const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) Fail("pipe");
  const pid_t holder = fork();
  if (holder < 0) Fail("fork");
  if (holder == 0) {
    close(ready[0]);
    sigset_t breaks;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGIO);
    sigprocmask(SIG_BLOCK, &breaks, nullptr);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1 || held != 'y') _exit(1);
    int signal = 0;
    sigwait(&breaks, &signal);
    fcntl(fd, F_SETLEASE, F_UNLCK);
    for (;;) pause();
  }
  close(ready[1]);
  place.undos.push_back([holder] {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  });
  char held = 'n';
  const bool told = read(ready[0], &held, 1) == 1;
  close(ready[0]);
  if (!told || held != 'y') return "cannot take a lease on a file here";
  return std::string();
}

// A reader that keeps a named pipe open and copies what comes through it
// into `copy`, until the row is undone.
void ReadPipeInto(Place& place, const std::string& pipePath, const std::string& copy) {
  const int fd = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail("open the pipe");
  const pid_t reader = fork();
  if (reader < 0) Fail("fork");
  if (reader == 0) {
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0 && write(out, buffer, static_cast<size_t>(n)) != n) _exit(1);
      if (n <= 0) usleep(1000);
    }
  }
  close(fd);
  place.undos.push_back([reader] {
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
  });
}

// A name of `length` bytes in the synced folder, linked to from the game's
// folder as the save and the record.
std::string LinksToLongNames(Place& place, size_t length) {
  SetUpDataFiles(place.game);
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    std::string target = place.Synced(std::string(name));
    target += std::string(length - std::strlen(name), 'x');
    fs::rename(place.Game(name), target);
    fs::create_symlink(target, place.Game(name));
    place.noted.push_back(target);
  }
  return std::string();
}

// The game's folder holds exactly its three data files.
void ExpectNothingLeftBehind(const Place& place) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(place.game)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"34fsosc.config", "GameData.config", "README.txt"}));
}

// The save and the record written, each with the access list noted before
// the session, which gives the other user an entry or gives none.
void ExpectAccessListsAsNoted(const Place& place, const Row& row, bool otherUsersEntry) {
  ExpectWrittenHere(place, row);
  const char* const names[] = {"GameData.config", "34fsosc.config"};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(place.noted[i].find("user:1234:rw-\n") != std::string::npos, otherUsersEntry)
        << place.noted[i];
    EXPECT_EQ(AccessList(place.Game(names[i])), place.noted[i]) << names[i];
  }
}

// What plain writing does to a save that is a named pipe with a reader:
// every write goes through it whole, and it stays a pipe.
void ExpectPipedSaves(const Place& place, const Row& row) {
  struct stat info;
  ASSERT_EQ(lstat(place.Game("GameData.config").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // Character creation's save, then the two "/save"s.
  const std::string copied = ReadWhole(place.Synced("copied")).value_or("");
  EXPECT_EQ(Count(copied, kAylaSave), 2u) << Printable(copied);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
}

// ---- The held folder, what plain writing changes, what the system shows ----

// The inode numbers of the save and the record, noted to tell a
// replacement (a new file) from a write in place. Each file is held open
// until the row is undone, so that no new file can be given its number.
void NoteInodes(Place& place) {
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    const int fd = open(place.Game(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) Fail(std::string("open ") + name);
    place.undos.push_back([fd] { close(fd); });
    place.noted.push_back(std::to_string(info.st_ino));
  }
}

// Whether the save and the record are new files (replaced), by the inodes
// noted.
void ExpectReplaced(const Place& place, bool replaced) {
  const char* const names[] = {"GameData.config", "34fsosc.config"};
  for (size_t i = 0; i < 2; ++i) {
    struct stat info;
    ASSERT_EQ(stat(place.Game(names[i]).c_str(), &info), 0) << names[i];
    EXPECT_EQ(std::to_string(info.st_ino) != place.noted.at(i), replaced)
        << names[i] << (replaced ? " was written in place" : " was replaced");
  }
}

// Another user's program that, each time a file named `name` in the folder
// `mine` is opened, swaps the folder for the link `decoy` beside it
// (renameat2 with RENAME_EXCHANGE) and back a second later, until the row
// is undone.
void SwapFolderOnEachOpen(Place& place, const std::string& mine, const std::string& decoy,
                          const std::string& name) {
  int ready[2];
  if (pipe(ready) != 0) Fail("pipe");
  const pid_t racer = fork();
  if (racer < 0) Fail("fork");
  if (racer == 0) {
    close(ready[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
      _exit(2);
    }
    const int events = inotify_init1(IN_CLOEXEC);
    if (events < 0 || inotify_add_watch(events, mine.c_str(), IN_OPEN) < 0) _exit(3);
    if (write(ready[1], "y", 1) != 1) _exit(4);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(events, buffer, sizeof buffer);
      if (n <= 0) _exit(5);
      bool opened = false;
      for (char* at = buffer; at < buffer + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        opened = opened || (event->len > 0 && name == event->name);
        at += sizeof(inotify_event) + event->len;
      }
      if (!opened) continue;
      syscall(SYS_renameat2, AT_FDCWD, mine.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
      // Long enough for every slowed step of a write to land in the swap.
      usleep(1000000);
      syscall(SYS_renameat2, AT_FDCWD, mine.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
    }
  }
  close(ready[1]);
  place.undos.push_back([racer] {
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
  });
  char told = 'n';
  const bool ready_ = read(ready[0], &told, 1) == 1;
  close(ready[0]);
  if (!ready_) throw std::runtime_error("the other user's program did not start");
}

// A player who runs the game with sudo in a folder another user may write:
// the other user has made the save a link into a folder of its own, and
// swaps that folder for a link to a folder of root's the moment the game
// opens the save. Root's folder holds root's private file.
std::string FolderSwappedForRoots(Place& place) {
  const std::string missing = MissingForUnprivilegedRuns();
  if (!missing.empty()) return missing;
  SetUpDataFiles(place.game);
  const std::string mine = place.Game("mine");
  fs::create_directory(mine);
  fs::rename(place.Game("GameData.config"), mine + "/GameData.config");
  Own(mine, kOtherUser);
  Own(mine + "/GameData.config", kOtherUser);
  fs::create_symlink("mine/GameData.config", place.Game("GameData.config"));
  Own(place.Game("GameData.config"), kOtherUser);
  const std::string roots = place.Synced("roots");
  fs::create_directory(roots);
  Mode(roots, 0700);
  WriteWhole(roots + "/GameData.config", "root's own\n");
  Mode(roots + "/GameData.config", 0600);
  fs::create_symlink(roots, place.Game("decoy"));
  Own(place.Game("decoy"), kOtherUser);
  Own(place.game, kOtherUser);
  SwapFolderOnEachOpen(place, mine, place.Game("decoy"), "GameData.config");
  return std::string();
}

// Root's folder holds root's file alone, still root's and private: nothing
// of another folder given away, nothing left there.
void ExpectRootsFolderUntouched(const Place& place, const Row& row) {
  const std::string roots = place.Synced("roots");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(roots)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::set<std::string>{"GameData.config"});
  struct stat info;
  ASSERT_EQ(lstat((roots + "/GameData.config").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
}

// A relative link of `length` bytes, "./" over and over before `target`.
std::string PaddedLink(const std::string& target, size_t length) {
  std::string link;
  while (link.size() + target.size() < length) link += "./";
  return link + target;
}

// A security.capability attribute (revision 2: one effective capability,
// CAP_NET_RAW), as setcap writes it.
std::string NetRawCapability() {
  const uint32_t words[5] = {0x02000001u, 1u << 13, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

// Makes the data file `name` again with these file flags and extended
// flags (FS_IOC_FSSETXATTR) given while it is empty, as some take only
// then, and then its bytes.
void RemakeWith(const Place& place, const char* name, int flags, const fsxattr* extended) {
  const std::string path = place.Game(name);
  const std::string bytes = ReadWhole(path).value_or("");
  const std::string fresh = path + ".remade";
  const int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create " + fresh);
  int now = 0;
  if (flags != 0 && (ioctl(fd, FS_IOC_GETFLAGS, &now) != 0 ||
                     (now |= flags, ioctl(fd, FS_IOC_SETFLAGS, &now)) != 0)) {
    Fail(std::string("set the flags of ") + name);
  }
  if (extended != nullptr && ioctl(fd, FS_IOC_FSSETXATTR, extended) != 0) {
    Fail(std::string("set the extended flags of ") + name);
  }
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("write");
  close(fd);
  fs::rename(fresh, path);
}

// A named pipe kept full by another writer, which a reader empties only
// every twentieth of a second, copying what comes through into `copy`: a
// write finds no room most of the time, and plain writing's waits for it.
void PipeKeptFull(Place& place, const std::string& pipePath, const std::string& copy) {
  const int in = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) Fail("open the pipe");
  fcntl(in, F_SETPIPE_SZ, 4096);
  const int out = open(pipePath.c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0) Fail("open the pipe for writing");
  const pid_t reader = fork();
  if (reader < 0) Fail("fork");
  if (reader == 0) {
    close(out);
    const int kept = open(copy.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    char buffer[4096];
    for (;;) {
      usleep(50000);
      for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
        if (write(kept, buffer, static_cast<size_t>(n)) != n) _exit(1);
      }
    }
  }
  const pid_t filler = fork();
  if (filler < 0) Fail("fork");
  if (filler == 0) {
    close(in);
    const std::string chunk(64, 'x');
    while (write(out, chunk.data(), chunk.size()) > 0) {
    }
    _exit(0);
  }
  close(in);
  close(out);
  for (const pid_t helper : {filler, reader}) {
    place.undos.push_back([helper] {
      kill(helper, SIGKILL);
      waitpid(helper, nullptr, 0);
    });
  }
}

// A program of root's that, each time the file at `name` is opened, puts
// a link to `target` of another user's in its place, and a second later
// the file again (from its second name `kept`), until the row is undone.
void SwapNameForALinkOnEachOpen(Place& place, const std::string& name, const std::string& kept,
                                const std::string& target) {
  int ready[2];
  if (pipe(ready) != 0) Fail("pipe");
  const pid_t racer = fork();
  if (racer < 0) Fail("fork");
  if (racer == 0) {
    close(ready[0]);
    const int events = inotify_init1(IN_CLOEXEC);
    if (events < 0 || inotify_add_watch(events, name.c_str(), IN_OPEN) < 0) _exit(3);
    if (write(ready[1], "y", 1) != 1) _exit(4);
    alignas(inotify_event) char buffer[4096];
    const std::string planted = name + ".planted", again = name + ".again";
    for (;;) {
      if (read(events, buffer, sizeof buffer) <= 0) _exit(5);
      if (symlink(target.c_str(), planted.c_str()) != 0 ||
          lchown(planted.c_str(), kOtherUser, kOtherUser) != 0 ||
          rename(planted.c_str(), name.c_str()) != 0) {
        _exit(6);
      }
      usleep(1000000);
      if (link(kept.c_str(), again.c_str()) != 0 || rename(again.c_str(), name.c_str()) != 0) {
        _exit(7);
      }
    }
  }
  close(ready[1]);
  place.undos.push_back([racer] {
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
  });
  char told = 'n';
  const bool started = read(ready[0], &told, 1) == 1;
  close(ready[0]);
  if (!started) throw std::runtime_error("the racing program did not start");
}

// The game's folder on a loop-mounted image of `type`.
std::string OnImage(Place& place, const std::string& type, const std::string& package,
                    int megabytes) {
  place.image =
      std::make_unique<ImageMount>(place.root + "/image", place.game, type, package, megabytes);
  return place.image->Why();
}

const Row kRows[] = {
    Case("LinksToSyncedFolderAbsolute",
         [](Place& place) {
           LinkFromSynced(place, false);
           return std::string();
         },
         ExpectLinkedAndWritten),
    Case("LinksToSyncedFolderRelative",
         [](Place& place) {
           LinkFromSynced(place, true);
           return std::string();
         },
         ExpectLinkedAndWritten),
    // Every link on the way is followed, each from its own folder.
    Case("ChainOfLinks",
         [](Place& place) {
           LinkFromSynced(place, true);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             fs::rename(place.Game(name), place.Game(std::string("via-") + name));
             fs::create_symlink(std::string("via-") + name, place.Game(name));
           }
           return std::string();
         },
         ExpectLinkedAndWritten),
    // Links to files not made yet: the files are created where they lead.
    // A link counts as a file for the set-up, so nothing else is written.
    Case("DanglingLinks",
         [](Place& place) {
           for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
             fs::create_symlink(place.Synced(name), place.Game(name));
           }
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectLinkedAndWritten(place, row);
           // As an open that creates the file makes it: 0666 less the umask.
           const mode_t mask = umask(0);
           umask(mask);
           struct stat info;
           ASSERT_EQ(stat(place.Synced("GameData.config").c_str(), &info), 0);
           EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
         }),
    // The links' folder takes no new entries; the synced one, the player's
    // own, does.
    Case("LinksInFolderTakingNoNewEntries",
         [](Place& place) { return LinksInReadOnlyFolder(place, true); }, ExpectLinkedAndWritten)
        .AsThePlayer(),
    // Neither folder takes new entries: the files themselves are written.
    Case("LinksIntoFolderTakingNoNewEntries",
         [](Place& place) { return LinksInReadOnlyFolder(place, false); }, ExpectLinkedAndWritten)
        .AsThePlayer(),
    Case("SecondHardLink",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::create_hard_link(place.Game("GameData.config"), place.Synced("GameData.backup"));
           fs::create_hard_link(place.Game("34fsosc.config"), place.Game("34fsosc.backup"));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(ReadWhole(place.Synced("GameData.backup")), kAylaSave);
           EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kAylaSave);
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.backup")), RecordAfter(row.offenses));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
           EXPECT_TRUE(
               fs::equivalent(place.Game("GameData.config"), place.Synced("GameData.backup")));
           EXPECT_EQ(fs::hard_link_count(place.Game("34fsosc.config")), 2u);
         }),
    // A save with a second name, written in place, under a read lease (a
    // file server's delegation): the write waits for the holder to let go,
    // as plain writing's open does.
    Case("LeaseOnFileWithSecondName",
         [](Place& place) {
           if (geteuid() != 0) return std::string("needs root, to take a lease on any file");
           SetUpDataFiles(place.game);
           fs::create_hard_link(place.Game("GameData.config"), place.Synced("GameData.backup"));
           return HoldLease(place, place.Game("GameData.config"));
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           EXPECT_TRUE(
               fs::equivalent(place.Game("GameData.config"), place.Synced("GameData.backup")));
         }),
    // Full disks where the files already exist: the ban still comes at the
    // third offense.
    Case("FullDiskNoFreeBlock",
         [](Place& place) { return FullDisk(place, "size=64k,mode=0755", FillBlocks); },
         ExpectWrittenHere)
        .Offenses(3),
    Case("FullDiskNoFreeInode",
         [](Place& place) { return FullDisk(place, "size=1m,nr_inodes=16,mode=0755", FillInodes); },
         ExpectWrittenHere)
        .Offenses(3),
    // A folder two players share: the files stay the other user's.
    Case("AnotherUsersWritableFile",
         [](Place& place) {
           const std::string missing = MissingForUnprivilegedRuns();
           if (!missing.empty()) return missing;
           SetUpDataFiles(place.game);
           for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
             Own(place.Game(name), kOtherUser);
             Mode(place.Game(name), 0666);
           }
           Mode(place.game, 0777);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             struct stat info;
             ASSERT_EQ(stat(place.Game(name).c_str(), &info), 0);
             EXPECT_EQ(info.st_uid, kOtherUser) << name;
             EXPECT_EQ(info.st_gid, kOtherUser) << name;
             EXPECT_EQ(info.st_mode & 07777, 0666u) << name;
           }
         })
        .AsThePlayer(),
    // Every mode bit stays: set-user-id, set-group-id and sticky as root.
    Case("SetIdAndStickyBitsAsRoot",
         [](Place& place) {
           if (geteuid() != 0) return std::string("needs root, to keep a set-user-id bit");
           SetUpDataFiles(place.game);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             Mode(place.Game(name), 07644);
           }
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectModeKept(place, 07644);
         }),
    // Set-group-id and sticky on the player's own files.
    Case("SetGroupIdAndStickyBits",
         [](Place& place) { return PlayersFilesWithMode(place, 03640); },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectModeKept(place, 03640);
         })
        .AsThePlayer(),
    // A write-only file of the player's own, with an attribute the player
    // may not read: it stays.
    Case("WriteOnlyFilesAttribute",
         [](Place& place) {
           const std::string why = PlayersFilesWithMode(place, 0600);
           if (!why.empty()) return why;
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             if (setxattr(place.Game(name).c_str(), "user.origin", "synced", 6, 0) != 0) {
               return std::string("this file system keeps no user attributes");
             }
             Mode(place.Game(name), 0200);
           }
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectModeKept(place, 0200);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             char value[16] = {};
             EXPECT_EQ(getxattr(place.Game(name).c_str(), "user.origin", value, sizeof value), 6)
                 << name;
             EXPECT_STREQ(value, "synced") << name;
           }
         })
        .AsThePlayer(),
    Case("AccessList",
          [](Place& place) {
            if (FindProgram("setfacl").empty() || FindProgram("getfacl").empty()) {
              return std::string("needs setfacl and getfacl (acl)");
            }
            SetUpDataFiles(place.game);
            for (const char* name : {"GameData.config", "34fsosc.config"}) {
              if (Run({"setfacl", "-m", "u:1234:rw", place.Game(name)}, "/", "", 5s).exitCode !=
                  0) {
                return std::string("this file system takes no access lists");
              }
              place.noted.push_back(AccessList(place.Game(name)));
            }
            return std::string();
          },
          [](const Place& place, const Row& row) { ExpectAccessListsAsNoted(place, row, true); }),
    // A folder's default access list, put there after the files were made:
    // plain writing gives them no entry they did not have.
    Case("FoldersDefaultAccessListOverFilesWithout",
         [](Place& place) {
           if (FindProgram("setfacl").empty() || FindProgram("getfacl").empty()) {
             return std::string("needs setfacl and getfacl (acl)");
           }
           SetUpDataFiles(place.game);
           if (Run({"setfacl", "-d", "-m", "u:1234:rw", place.game}, "/", "", 5s).exitCode != 0) {
             return std::string("this file system takes no access lists");
           }
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             place.noted.push_back(AccessList(place.Game(name)));
           }
           return std::string();
         },
         [](const Place& place, const Row& row) { ExpectAccessListsAsNoted(place, row, false); }),
    // Files of names near the longest a folder takes: no temporary's name
    // fits beside them.
    Case("TargetNameOf250Bytes", [](Place& place) { return LinksToLongNames(place, 250); },
         [](const Place& place, const Row& row) {
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             EXPECT_TRUE(fs::is_symlink(place.Game(name))) << name;
           }
           EXPECT_EQ(ReadWhole(place.noted[0]), kAylaSave);
           EXPECT_EQ(ReadWhole(place.noted[1]), RecordAfter(row.offenses));
         }),
    // A player who wants no save file links it to /dev/null.
    Case("SaveLinkedToDevNull",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           fs::create_symlink("/dev/null", place.Game("GameData.config"));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(fs::read_symlink(place.Game("GameData.config")), "/dev/null");
           EXPECT_TRUE(fs::is_character_file("/dev/null"));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         }),
    // A save that is a named pipe another program reads.
    Case("SaveIsNamedPipeWithReader",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           if (mkfifo(place.Game("GameData.config").c_str(), 0644) != 0) Fail("mkfifo");
           ReadPipeInto(place, place.Game("GameData.config"), place.Synced("copied"));
           return std::string();
         },
         ExpectPipedSaves),
    // With no reader, plain writing would wait for one for ever; the game
    // says the save failed, at once, and plays on.
    Case("SaveIsNamedPipeWithoutReader",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           if (mkfifo(place.Game("GameData.config").c_str(), 0644) != 0) Fail("mkfifo");
           return std::string();
         },
         [](const Place& place, const Row& row) {
           struct stat info;
           ASSERT_EQ(lstat(place.Game("GameData.config").c_str(), &info), 0);
           EXPECT_TRUE(S_ISFIFO(info.st_mode));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         })
        .SavesFail(),
    // A folder that lets no entry go (chattr +a): the files are written in
    // place, and nothing is left beside them.
    Case("AppendOnlyFolderLeavesNothing",
         [](Place& place) {
           if (geteuid() != 0) return std::string("needs root, to mark a folder append-only");
           if (FindProgram("chattr").empty()) return std::string("needs chattr (e2fsprogs)");
           SetUpDataFiles(place.game);
           if (Run({"chattr", "+a", place.game}, "/", "", 5s).exitCode != 0) {
             return std::string("this file system cannot mark a folder append-only");
           }
           const std::string folder = place.game;
           place.undos.push_back([folder] { Run({"chattr", "-a", folder}, "/", "", 5s); });
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectNothingLeftBehind(place);
         }),
    Case("CopiesInOtherPidNamespaces",
          [](Place& place) {
            const std::string why = PidNamespacesMissing();
            if (!why.empty()) return why;
            SetUpDataFiles(place.game);
            return std::string();
          },
          nullptr)
         .Offenses(0)
         .PlayedBy(SaveWhileOthersStartUnseen),
    // No save yet, and every temporary name the game's own process id
    // gives (1, in a pid namespace: a container) taken by a stray folder:
    // the files are created at their own names.
    Case("EveryTemporaryNameTakenWithNoSave",
         [](Place& place) {
           const std::string why = PidNamespacesMissing();
           if (!why.empty()) return why;
           for (unsigned n = 0; n < 64; ++n) {
             fs::create_directory(place.Game("GameData.config.1-" + std::to_string(n) + ".tmp"));
           }
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           EXPECT_TRUE(IsReadmeText(ReadWhole(place.Game("README.txt")).value_or("")));
         })
        .InItsOwnPidNamespace(),
    // A link another user planted in a sticky folder anyone may write is
    // never followed: the save fails and the file it leads to is untouched.
    Case("LinkPlantedInStickyFolder",
         [](Place& place) {
           const std::string missing = MissingForUnprivilegedRuns();
           if (!missing.empty()) return missing;
           SetUpDataFiles(place.game);
           for (const char* name : {"README.txt", "34fsosc.config"}) {
             Own(place.Game(name), kPlayer);
           }
           fs::remove(place.Game("GameData.config"));
           WriteWhole(place.Synced("precious"), "the player's own\n");
           Own(place.Synced("precious"), kPlayer);
           fs::create_symlink(place.Synced("precious"), place.Game("GameData.config"));
           Own(place.Game("GameData.config"), kOtherUser);
           Mode(place.game, 01777);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(ReadWhole(place.Synced("precious")), "the player's own\n");
           EXPECT_TRUE(fs::is_symlink(place.Game("GameData.config")));
           EXPECT_EQ(fs::read_symlink(place.Game("GameData.config")), place.Synced("precious"));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         })
        .AsThePlayer()
        .SavesFail(),
    // ... and so is one met on the way, not only at the end: the save a
    // link of the player's own into a sticky folder, through a folder link
    // another user planted there.
    Case("LinkPlantedInStickyFolderOnTheWay",
         [](Place& place) {
           const std::string missing = MissingForUnprivilegedRuns();
           if (!missing.empty()) return missing;
           SetUpDataFiles(place.game);
           Own(place.game, kPlayer);
           for (const char* name : {"README.txt", "34fsosc.config"}) {
             Own(place.Game(name), kPlayer);
           }
           fs::remove(place.Game("GameData.config"));
           const std::string real = place.Synced("real");
           fs::create_directory(real);
           WriteWhole(real + "/GameData.config", "the player's own\n");
           Own(real + "/GameData.config", kPlayer);
           const std::string shared = place.Synced("shared");
           fs::create_directory(shared);
           Mode(shared, 01777);
           fs::create_symlink(real, shared + "/planted");
           Own(shared + "/planted", kOtherUser);
           fs::create_symlink(shared + "/planted/GameData.config", place.Game("GameData.config"));
           Own(place.Game("GameData.config"), kPlayer);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(ReadWhole(place.Synced("real/GameData.config")), "the player's own\n");
           EXPECT_TRUE(fs::is_symlink(place.Game("GameData.config")));
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         })
        .AsThePlayer()
        .SavesFail(),
    // A save written in place (it has a second name) swapped for another
    // user's link between the look and the write, in a sticky folder open
    // to all: the write never follows it, and the file it leads to stays.
    Case("NameSwappedForALinkBeforeTheWriteInPlace",
         [](Place& place) {
           const std::string missing = MissingForUnprivilegedRuns();
           if (!missing.empty()) return missing;
           if (FindProgram("strace").empty()) return std::string("needs strace");
           SetUpDataFiles(place.game);
           for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
             Own(place.Game(name), kPlayer);
           }
           fs::create_hard_link(place.Game("GameData.config"), place.Game("GameData.backup"));
           WriteWhole(place.Synced("precious"), "the player's own\n");
           Own(place.Synced("precious"), kPlayer);
           Mode(place.game, 01777);
           SwapNameForALinkOnEachOpen(place, place.Game("GameData.config"),
                                      place.Game("GameData.backup"), place.Synced("precious"));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(ReadWhole(place.Synced("precious")), "the player's own\n");
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         })
        .AsThePlayer()
        .SavesFail()
        .SlowedAt("openat"),
    // A save that is a named pipe kept full, whose reader lags: each save
    // waits for room, as plain writing's write waits, and none fails.
    Case("SaveIsNamedPipeWhoseReaderLags",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           if (mkfifo(place.Game("GameData.config").c_str(), 0644) != 0) Fail("mkfifo");
           PipeKeptFull(place, place.Game("GameData.config"), place.Synced("copied"));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           // What is still in the pipe comes through within a few of the
           // reader's turns.
           const Clock::time_point deadline = Clock::now() + 5s;
           while (Count(ReadWhole(place.Synced("copied")).value_or(""), kAylaSave) < 2 &&
                  Clock::now() < deadline) {
             usleep(10000);
           }
           ExpectPipedSaves(place, row);
         }),
    // The sudo race: a folder swapped for root's between the look and the
    // rest. Every later step works in the folder that was looked at.
    Case("SudoRaceFolderSwappedForRoots", FolderSwappedForRoots, ExpectRootsFolderUntouched),
    // ... with each step after the look slowed down, so that the swap
    // lands before any of them.
    Case("SudoRaceFolderSwappedForRootsSlowed",
         [](Place& place) {
           if (FindProgram("strace").empty()) return std::string("needs strace");
           return FolderSwappedForRoots(place);
         },
         ExpectRootsFolderUntouched)
        .SlowedAt("openat,fchown,fchmod,fsync,renameat,rename,linkat"),
    // Two relative links of 2,100 bytes each: the system follows each on
    // its own, though the two together are longer than a path may be.
    Case("LinkPairOf2100Bytes",
         [](Place& place) {
           SetUpDataFiles(place.game);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             const std::string via = std::string("via-") + name;
             fs::rename(place.Game(name), place.Synced(name));
             fs::create_symlink(PaddedLink(std::string("../synced/") + name, 2100),
                                place.Game(via));
             fs::create_symlink(PaddedLink(via, 2100), place.Game(name));
           }
           return std::string();
         },
         ExpectLinkedAndWritten),
    // The save linked to /dev/stdout, the output a pipe: the link leads
    // where no path names (pipe:[N]), and plain writing writes the save
    // into the output.
    Case("SaveLinkedToStdoutIntoAPipe",
         [](Place& place) {
           SetUpDataFiles(place.game);
           fs::remove(place.Game("GameData.config"));
           fs::create_symlink("/dev/stdout", place.Game("GameData.config"));
           return std::string();
         },
         [](const Place& place, const Row& row) {
           EXPECT_EQ(fs::read_symlink(place.Game("GameData.config")), "/dev/stdout");
           EXPECT_EQ(Count(place.output, kAylaSave), 2u) << Printable(place.output);
           EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(row.offenses));
         }),
    // A folder the player may enter and write but not list: the files are
    // replaced, and each rename made durable by the sync of its own file
    // system, never of every disk of the machine.
    Case("FolderThatCannotBeListedSyncsItsOwnDiskOnly",
         [](Place& place) {
           if (FindProgram("strace").empty()) return std::string("needs strace");
           const std::string why = PlayersFilesWithMode(place, 0644);
           if (!why.empty()) return why;
           NoteInodes(place);
           Mode(place.game, 0300);
           const std::string folder = place.game;
           place.undos.push_back([folder] { chmod(folder.c_str(), 0755); });
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectReplaced(place, true);
           const std::string trace = ReadWhole(Trace(place)).value_or("");
           EXPECT_EQ(trace.find(" sync()"), std::string::npos) << trace;
           EXPECT_NE(trace.find(" syncfs("), std::string::npos) << trace;
         })
        .AsThePlayer()
        .Traced("sync,syncfs"),
    // Plain writing clears a set-user-id bit, and a set-group-id bit where
    // the group may execute, for a writer without CAP_FSETID: the files are
    // written in place, and the bits go as they would.
    Case("SetUserIdFilesOfThePlayer", [](Place& place) { return PlayersFilesWithMode(place, 04644); },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectModeKept(place, 0644);
         })
        .AsThePlayer(),
    Case("SetGroupIdWithGroupExecute",
         [](Place& place) { return PlayersFilesWithMode(place, 02654); },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectModeKept(place, 0654);
         })
        .AsThePlayer(),
    // Plain writing removes a file capability, for root too.
    Case("FileCapability",
         [](Place& place) {
           if (geteuid() != 0) return std::string("needs root, to give a file a capability");
           SetUpDataFiles(place.game);
           const std::string capability = NetRawCapability();
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             if (setxattr(place.Game(name).c_str(), "security.capability", capability.data(),
                          capability.size(), 0) != 0) {
               return std::string("this file system keeps no file capabilities");
             }
           }
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             EXPECT_LT(getxattr(place.Game(name).c_str(), "security.capability", nullptr, 0), 0)
                 << name << " kept its capability";
           }
         }),
    // btrfs: no copy-on-write and no compression, flags no user may give a
    // file once it has bytes, are given to the new file while it is empty.
    Case("BtrfsNoCopyOnWriteAndNoCompression",
         [](Place& place) {
           const std::string why = OnImage(place, "btrfs", "btrfs-progs", 160);
           if (!why.empty()) return why;
           SetUpDataFiles(place.game);
           RemakeWith(place, "GameData.config", FS_NOCOW_FL, nullptr);
           RemakeWith(place, "34fsosc.config", FS_NOCOMP_FL, nullptr);
           NoteInodes(place);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectReplaced(place, true);
           EXPECT_NE(support::FlagsOf(place.Game("GameData.config")) & FS_NOCOW_FL, 0);
           EXPECT_NE(support::FlagsOf(place.Game("34fsosc.config")) & FS_NOCOMP_FL, 0);
         }),
    // XFS: a project id and an extent size (which takes only on an empty
    // file) are given to the new file, before its bytes.
    Case("XfsProjectIdAndExtentSize",
         [](Place& place) {
           const std::string why = OnImage(place, "xfs", "xfsprogs", 320);
           if (!why.empty()) return why;
           SetUpDataFiles(place.game);
           fsxattr extended{};
           extended.fsx_xflags = FS_XFLAG_EXTSIZE;
           extended.fsx_extsize = 1 << 20;
           extended.fsx_projid = 42;
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             RemakeWith(place, name, 0, &extended);
           }
           NoteInodes(place);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectReplaced(place, true);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             const int fd = open(place.Game(name).c_str(), O_RDONLY | O_CLOEXEC);
             fsxattr extended{};
             EXPECT_EQ(ioctl(fd, FS_IOC_FSGETXATTR, &extended), 0) << name;
             close(fd);
             EXPECT_EQ(extended.fsx_projid, 42u) << name;
             EXPECT_EQ(extended.fsx_extsize, 1u << 20) << name;
             EXPECT_NE(extended.fsx_xflags & FS_XFLAG_EXTSIZE, 0u) << name;
           }
         }),
    // A sandbox that lets nothing be removed (Landlock without
    // REMOVE_FILE): the set-up creates each file at its own name, each
    // later write goes in place, and nothing is left beside them.
    Case("SandboxLettingNothingBeRemoved",
         [](Place&) {
           const Outcome probe = Run({GLOAM_LANDLOCKED_PATH, "/bin/true"}, "/", "", 5s);
           if (probe.exitCode == 77) return std::string("this kernel has no Landlock");
           if (probe.exitCode != 0) return "cannot make a Landlock sandbox: " + probe.err;
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectNothingLeftBehind(place);
         })
        .Landlocked(),
    // A stray entry at the first temporary names the game's process id
    // gives (1, in a pid namespace): stepped past, and the files replaced.
    Case("StrayTemporaryNamesSteppedPast",
         [](Place& place) {
           const std::string why = PidNamespacesMissing();
           if (!why.empty()) return why;
           SetUpDataFiles(place.game);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             WriteWhole(place.Game(std::string(name) + ".1-0.tmp"), "stray\n");
             fs::create_directory(place.Game(std::string(name) + ".1-1.tmp"));
           }
           NoteInodes(place);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectReplaced(place, true);
           EXPECT_EQ(ReadWhole(place.Game("GameData.config.1-0.tmp")), "stray\n");
           EXPECT_TRUE(fs::is_directory(place.Game("34fsosc.config.1-1.tmp")));
         })
        .InItsOwnPidNamespace(),
    // A folder's default access list over files without one: the entries
    // the new file is given are removed, and the files are replaced.
    Case("FoldersDefaultAccessListRemovedFromTheNewFile",
         [](Place& place) {
           if (geteuid() != 0) return std::string("needs root, for a default access list");
           SetUpDataFiles(place.game);
           NoteInodes(place);
           const std::string entry = "default:user:1234:rw-";
           if (Run({"setfacl", "-d", "-m", "u:1234:rw", place.game}, "/", "", 5s).exitCode != 0) {
             return std::string("needs setfacl, and a file system that takes access lists");
           }
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectReplaced(place, true);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             EXPECT_LT(getxattr(place.Game(name).c_str(), "system.posix_acl_access", nullptr, 0),
                       0)
                 << name << " has an access list";
           }
         }),
};

class PlainWritingSucceeds : public ::testing::TestWithParam<Row> {};

TEST_P(PlainWritingSucceeds, AndTheGameWritesAsItWould) {
  const Row& row = GetParam();
  Place place;
  std::string why;
  try {
    why = row.prepare(place);
  } catch (const std::exception& error) {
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

INSTANTIATE_TEST_SUITE_P(Rows, PlainWritingSucceeds, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// ---- A new file is no one else's to open -------------------------------------

// Watches `folder` as `user`, whose only group is `group`: every entry that
// appears is tried, for reading, at once and again while it is there. Writes
// "seen NAME" for each entry it came upon and "opened NAME" for each it got
// a descriptor of to `report`. Runs until killed.
pid_t WatchFolder(const std::string& folder, uid_t user, gid_t group, int report) {
  const pid_t watcher = fork();
  if (watcher != 0) return watcher;
  const gid_t groups[] = {group};
  if (setgroups(1, groups) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
  const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0 || inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    _exit(3);
  }
  std::set<std::string> seen, opened;
  const auto tryOpen = [&](const std::string& name) {
    if (name == "." || name == "..") return;
    if (seen.insert(name).second) {
      const std::string line = "seen " + name + "\n";
      if (write(report, line.data(), line.size()) < 0) _exit(4);
    }
    const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    close(fd);
    if (opened.insert(name).second) {
      const std::string line = "opened " + name + "\n";
      if (write(report, line.data(), line.size()) < 0) _exit(4);
    }
  };
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    // Each new entry the moment it is told of, then every entry there.
    for (ssize_t n; (n = read(events, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0) tryOpen(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir)) tryOpen(entry->d_name);
      closedir(dir);
    }
  }
}

// A folder the player shares with another user's group, set-group-id so
// that whatever is made there is in that group. The player's save and
// record keep the player's own group, which the other user is not in
// (0640: no one else may read them). While the game writes them, each step
// after the new file is made slowed down to a fifth of a second, the other
// user tries to open every entry that appears: it never gets a descriptor.
TEST(NewFilesStayPrivate, AnotherMemberOfTheFoldersGroupNeverOpensOne) {
  const std::string missing = MissingForUnprivilegedRuns();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (FindProgram("strace").empty()) GTEST_SKIP() << "needs strace, to slow the writes down";
  Place place;
  SetUpDataFiles(place.game);
  for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
    Own(place.Game(name), kPlayer);
    Mode(place.Game(name), 0640);
  }
  ASSERT_EQ(lchown(place.game.c_str(), kPlayer, test_users::kFoldersGroup), 0);
  Mode(place.game, 02770);
  const std::string reportPath = place.Synced("watched");
  const int report = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(report, 0);
  const pid_t watcher = WatchFolder(place.game, kOtherUser, test_users::kFoldersGroup, report);
  ASSERT_GT(watcher, 0);
  close(report);
  place.undos.push_back([watcher] {
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
  });

  const std::string slowed = "fchown,fchmod,fsetxattr,fsync";
  std::vector<std::string> game = {FindProgram("strace"), "-f", "-qq", "-o", "/dev/null",
                                   "-E", NoLeakCheckUnderTrace(),
                                   "-e", "trace=" + slowed,
                                   "-e", "inject=" + slowed + ":delay_enter=200000"};
  for (const std::string& part : AsPlayer({GameForAnyUser()})) game.push_back(part);
  const int offenses = 2;
  Child child(game, place.game, SaveAndOffend(offenses), InputEnd::Closes);
  child.Pump(Clock::now() + 60s);
  const Outcome outcome = child.Wait();
  const std::string shown = Printable(outcome.out) + Printable(outcome.err);
  ASSERT_EQ(outcome.exitCode, 0) << shown;
  EXPECT_EQ(Count(outcome.out, "Game Saved.\n"), 2u) << shown;
  place.undos.back()();
  place.undos.pop_back();

  const std::string watched = ReadWhole(reportPath).value_or("");
  EXPECT_NE(watched.find(".tmp\n"), std::string::npos) << "no new file was seen:\n" << watched;
  EXPECT_EQ(watched.find("opened "), std::string::npos) << watched;
  EXPECT_EQ(ReadWhole(place.Game("GameData.config")), kAylaSave);
  EXPECT_EQ(ReadWhole(place.Game("34fsosc.config")), RecordAfter(offenses));
  for (const char* name : {"GameData.config", "34fsosc.config"}) {
    struct stat info;
    ASSERT_EQ(stat(place.Game(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, kPlayer) << name;
    EXPECT_EQ(info.st_mode & 07777, 0640u) << name;
  }
}

}  // namespace
}  // namespace e2e
