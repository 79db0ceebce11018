// Runs a program in a Landlock sandbox that lets it do anything to files
// but remove them (or folders): `landlocked PROGRAM ARGS...`. Exits 77 where
// the kernel has no Landlock, 126 when the sandbox cannot be made.
#include <linux/landlock.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

// LANDLOCK_ACCESS_FS_TRUNCATE (ABI 3), which older kernel headers lack.
constexpr uint64_t kTruncate = 1ULL << 14;

int main(int argc, char** argv) {
  if (argc < 2) return 126;
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0,
                           LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return 77;
  uint64_t handled = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                     LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR |
                     LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                     LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR |
                     LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                     LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                     LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) handled |= kTruncate;
  landlock_ruleset_attr ruleset{};
  ruleset.handled_access_fs = handled;
  const int rules =
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
  if (rules < 0) return 126;
  landlock_path_beneath_attr everything{};
  everything.allowed_access =
      handled & ~(LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR);
  everything.parent_fd = open("/", O_PATH | O_CLOEXEC);
  if (everything.parent_fd < 0 ||
      syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &everything, 0) != 0 ||
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_landlock_restrict_self, rules, 0) != 0) {
    std::perror("landlock");
    return 126;
  }
  execv(argv[1], argv + 1);
  std::perror(argv[1]);
  return 126;
}
