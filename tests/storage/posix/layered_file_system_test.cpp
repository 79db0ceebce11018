// A data file on a file system the writer does not know to show everything
// of a file (here overlayfs, a layered one) is written in place, as a plain
// write writes it: the file keeps its inode, and nothing is left beside it.
#include "storage/data_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

// An overlay of lower/ and upper/ at merged/ in the working folder, taken
// down when the object goes.
class OverlayMount {
 public:
  OverlayMount() {
    for (const char* folder : {"lower", "upper", "work", "merged"}) fs::create_directory(folder);
    const std::string here = fs::current_path().string();
    merged_ = here + "/merged";
    const std::string options =
        "lowerdir=" + here + "/lower,upperdir=" + here + "/upper,workdir=" + here + "/work";
    if (geteuid() != 0) {
      why_ = "needs root, to mount an overlay";
    } else if (mount("overlay", merged_.c_str(), "overlay", 0, options.c_str()) != 0) {
      why_ = std::string("cannot mount an overlay here: ") + std::strerror(errno);
    }
  }
  ~OverlayMount() {
    if (why_.empty()) umount2(merged_.c_str(), MNT_DETACH);
  }
  OverlayMount(const OverlayMount&) = delete;
  OverlayMount& operator=(const OverlayMount&) = delete;

  // Empty once mounted, else why it could not be.
  const std::string& Why() const { return why_; }

 private:
  std::string merged_;
  std::string why_;
};

struct LayerCase {
  const char* label;
  const char* madeIn;  // where the old save was made before the mount; null: through it
};
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.label; }

class LayeredFileSystemTest : public GameTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(LayeredFileSystemTest, SaveIsWrittenInPlace) {
  const LayerCase& c = GetParam();
  if (c.madeIn != nullptr) {
    fs::create_directory(c.madeIn);
    WriteFile(std::string(c.madeIn) + "/GameData.config", "old save\n");
  }
  const OverlayMount overlay;
  if (!overlay.Why().empty()) GTEST_SKIP() << overlay.Why();
  if (c.madeIn == nullptr) WriteFile("merged/GameData.config", "old save\n");
  // Held open, so that no new file could be given the old one's number.
  const int old = open("merged/GameData.config", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old, 0) << std::strerror(errno);
  struct stat before {};
  ASSERT_EQ(fstat(old, &before), 0);

  EXPECT_TRUE(ReplaceDataFile("merged/GameData.config", "new\n"));
  EXPECT_TRUE(ReplaceDataFile("merged/README.txt", "notes\n"));

  struct stat after {};
  ASSERT_EQ(stat("merged/GameData.config", &after), 0);
  close(old);
  EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
  EXPECT_EQ(after.st_dev, before.st_dev);
  EXPECT_EQ(ReadFile("merged/GameData.config"), "new\n");
  EXPECT_EQ(ReadFile("merged/README.txt"), "notes\n");
  EXPECT_EQ(support::TemporaryFiles("merged"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Layers, LayeredFileSystemTest,
                         ::testing::Values(LayerCase{"MadeThroughTheOverlay", nullptr},
                                           LayerCase{"InTheLowerLayer", "lower"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
