// The plain-writing table (plain_writing.h), its rows of attributes and flags:
// extended attributes, access lists, a file capability, an append-only folder.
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

std::string AccessList(const std::string& path) {
  return Run({"getfacl", "-c", path}, "/", "", 5s).out;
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

// A security.capability attribute (revision 2: one effective capability,
// CAP_NET_RAW), as setcap writes it.
std::string NetRawCapability() {
  const uint32_t words[5] = {0x02000001u, 1u << 13, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

const Row kRows[] = {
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

INSTANTIATE_TEST_SUITE_P(AttributesAndFlags, PlainWritingSucceeds, ::testing::ValuesIn(kRows),
                         RowName);

}  // namespace
}  // namespace e2e
