// What the tests of odd folders share: finding a tool, running the game as
// an unprivileged player, a game session that saves and offends, and mounts
// that are always taken down again.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process.h"
#include "support/test_users.h"

namespace e2e {

using test_users::kOtherUser;
using test_users::kPlayer;

// Why a test cannot run here (not root, a tool missing), or empty.
std::string MissingForUnprivilegedRuns();

// The game binary, copied once with its DLL folder to a place every user
// may read, as an unprivileged player runs it.
std::string GameForAnyUser();

// `argv` run as the unprivileged player through setpriv.
std::vector<std::string> AsPlayer(const std::vector<std::string>& argv);

// The full save after character creation (an Orc named Ayla) and "/save".
inline const std::string kAylaSave =
    "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: Orc\nCharacter Name: Ayla\nCurrent Warp: None\n";
// A new character, two "/save"s, then `offenses` lines with a banned word.
std::string SaveAndOffend(int offenses);

// The three data files as the set-up writes them, made by a run of the game.
void SetUpDataFiles(const std::string& folder);

// A tmpfs mounted on a folder for the life of the object, seen only by this
// process and its children where the system allows (for the Linux game);
// empty Why() when it is mounted.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& folder, const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  const std::string& Why() const { return why_; }

 private:
  std::string folder_;
  std::string why_;
};

// A file system of `type` (btrfs, xfs) made in an image file of `megabytes`
// and loop-mounted on a folder for the life of the object, seen only by
// this process and its children; empty Why() when it is mounted, else why
// it cannot be here (not root, no mkfs for it, named with the `package`
// that has it, no loop devices).
class ImageMount {
 public:
  ImageMount(const std::string& image, const std::string& folder, const std::string& type,
             const std::string& package, int megabytes);
  ~ImageMount();
  ImageMount(const ImageMount&) = delete;
  ImageMount& operator=(const ImageMount&) = delete;
  const std::string& Why() const { return why_; }

 private:
  std::string folder_;
  std::string why_;
};

}  // namespace e2e
