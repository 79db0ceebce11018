// The plain-writing table (plain_writing.h), its rows of owners and modes:
// another user's file, set-id and sticky bits, a folder that cannot be listed.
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
#include "plain_writing.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

const Row kRows[] = {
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
};

INSTANTIATE_TEST_SUITE_P(OwnersAndModes, PlainWritingSucceeds, ::testing::ValuesIn(kRows),
                         RowName);

}  // namespace
}  // namespace e2e
