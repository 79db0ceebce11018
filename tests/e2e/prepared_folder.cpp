#include "prepared_folder.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {

std::string MissingForUnprivilegedRuns() {
  if (geteuid() != 0) return "needs root, to prepare files of other users";
  if (FindProgram("setpriv").empty()) return "needs setpriv (util-linux)";
  return std::string();
}

namespace {

// The copy of the game every user may run; removed when the tests end.
class SharedGame {
 public:
  SharedGame() : copy_("gloam-e2e-game-"), folder_(copy_.Path()) {
    fs::create_directory(folder_ + "/DLL");
    CopyFile(GamePath(), folder_ + "/gloamspirewarrens");
    CopyFile(CompanionPath(), folder_ + "/DLL/ServerHandler.dll");
    for (const std::string& path : {folder_, folder_ + "/DLL"}) {
      fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    }
  }
  std::string Game() const { return folder_ + "/gloamspirewarrens"; }

 private:
  support::TempFolder copy_;
  const std::string folder_;
};

}  // namespace

std::string GameForAnyUser() {
  static const SharedGame game;
  return game.Game();
}

std::vector<std::string> AsPlayer(const std::vector<std::string>& argv) {
  const std::string player = std::to_string(kPlayer);
  std::vector<std::string> all = {FindProgram("setpriv"), "--reuid=" + player,
                                  "--regid=" + player, "--clear-groups"};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

std::string SaveAndOffend(int offenses) {
  std::string input = "2\nOrc\nAyla\n/save\n/save\n";
  const char* const lines[] = {"shit", "You are SHIT", "  fuck  "};
  for (int k = 0; k < offenses; ++k) input += std::string(lines[k % 3]) + "\n";
  return input;
}

void SetUpDataFiles(const std::string& folder) {
  // The end of input at the menu ends the run once the files are written.
  const Outcome setUp = RunGame(folder, "", 20s);
  if (setUp.exitCode != 0 || setUp.out.find(Shown("    Setup Complete.\n")) == std::string::npos) {
    throw std::runtime_error("the set-up run failed: " + Printable(setUp.out));
  }
}

namespace {

// Moves this test process into a mount namespace of its own, once, so that
// a mount made here dies with the process even when it is killed before
// the mount is taken down. False where that cannot be done; the mount is
// then taken down only by its destructor.
bool MountsOfItsOwn() {
  static const bool own =
      unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return own;
}

}  // namespace

TmpfsMount::TmpfsMount(const std::string& folder, const std::string& options) : folder_(folder) {
  // The Windows game's file calls pass through the run's one wine server,
  // which lives outside any namespace of this process: its mounts must be
  // the ones the server sees.
  if (geteuid() == 0 && !kWindowsGame) MountsOfItsOwn();
  if (geteuid() != 0) {
    why_ = "needs root, to mount a tmpfs";
  } else if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
}

TmpfsMount::~TmpfsMount() {
  // Detached, so that nothing still open in it can keep it mounted.
  if (why_.empty()) umount2(folder_.c_str(), MNT_DETACH);
}

namespace {

// An empty file of `megabytes`, all of it a hole.
bool MadeImage(const std::string& image, int megabytes) {
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(megabytes) << 20) == 0;
  if (fd >= 0) close(fd);
  return sized;
}

}  // namespace

ImageMount::ImageMount(const std::string& image, const std::string& folder,
                       const std::string& type, const std::string& package, int megabytes)
    : folder_(folder) {
  const std::string mkfs = FindProgram("mkfs." + type);
  if (geteuid() != 0 || !MountsOfItsOwn()) {
    why_ = "needs root and a mount namespace, to mount a " + type + " image";
  } else if (mkfs.empty()) {
    why_ = "needs mkfs." + type + " (" + package + ")";
  } else if (FindProgram("mount").empty()) {
    why_ = "needs mount (util-linux)";
  } else if (!MadeImage(image, megabytes)) {
    why_ = std::string("cannot make the image file: ") + std::strerror(errno);
  } else {
    const Outcome made = Run({mkfs, "-q", image}, "/", "", 60s);
    const Outcome mounted =
        made.exitCode == 0 ? Run({FindProgram("mount"), "-o", "loop", image, folder}, "/", "", 30s)
                           : Outcome{};
    if (made.exitCode != 0) {
      why_ = "mkfs." + type + " failed: " + made.err;
    } else if (mounted.exitCode != 0) {
      why_ = "cannot loop-mount the image (no loop devices?): " + mounted.err;
    }
  }
}

ImageMount::~ImageMount() {
  // Detached; the loop device goes with its last user.
  if (why_.empty()) umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace e2e
