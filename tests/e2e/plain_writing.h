// Places where a plain truncate-and-write of a data file succeeds, and what
// it keeps there: the real game is set up in a prepared folder, creates a
// character, saves and commits offenses, and each row checks what plain
// writing would have given, the bytes and the property kept (a link still a
// link, a second name, an owner, an access list), or, for a link planted in
// a sticky folder, that it is not followed. What the rows share is here and
// in plain_writing.cpp; the rows themselves, one file for each kind of
// place, in plain_writing_*_test.cpp.
#pragma once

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

namespace e2e {

extern const std::string kBanScreenLine;

// The record after `offenses` offenses counted from a fresh one, or, below
// zero, a record of that count with no ban in sight.
std::string RecordAfter(int offenses);

size_t Count(const std::string& text, const std::string& what);

// The folders of one row: `game` is where the game runs, `synced` another
// folder beside it (a synced folder, another disk), both under a scratch
// folder every user may pass through.
struct Place {
  Place() : root(std::filesystem::canonical(scratch.Path()).string()), game(root + "/game"),
            synced(root + "/synced") {
    std::filesystem::create_directory(game);
    std::filesystem::create_directory(synced);
    std::filesystem::permissions(
        root, std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
        std::filesystem::perm_options::add);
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

void Own(const std::string& path, uid_t user);

void Mode(const std::string& path, mode_t mode);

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
Row Case(const char* name, Row::Prepare prepare, Row::Check check);

void PrintTo(const Row& row, std::ostream* os);

// The save and the record in the game's folder, as the session writes them.
void ExpectWrittenHere(const Place& place, const Row& row);

// Where a traced row's strace writes.
std::string Trace(const Place& place);

// The usual session: a new character, two saves, the row's offenses; a ban
// screen, once it shows, ends it.
void PlayOnce(Place& place, const Row& row);

void Fail(const std::string& what);

// The data files set up here, and the save and record (and README) handed
// to the player with these mode bits.
std::string PlayersFilesWithMode(Place& place, mode_t mode);

// Every mode bit of the save and the record, as they were set up.
void ExpectModeKept(const Place& place, mode_t mode);

// The game's folder holds exactly its three data files.
void ExpectNothingLeftBehind(const Place& place);

// The inode numbers of the save and the record, noted to tell a
// replacement (a new file) from a write in place. Each file is held open
// until the row is undone, so that no new file can be given its number.
void NoteInodes(Place& place);

// Whether the save and the record are new files (replaced), by the inodes
// noted.
void ExpectReplaced(const Place& place, bool replaced);

class PlainWritingSucceeds : public ::testing::TestWithParam<Row> {};

// A row's test name: its own.
std::string RowName(const ::testing::TestParamInfo<Row>& info);

}  // namespace e2e
