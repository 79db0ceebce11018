// What the fault tests of the writer share: the old files they start from,
// a fixture that runs work in a child (as another user, under a file-size
// limit), and system calls made to fail through a seccomp filter.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/save_file.h"
#include "moderation/ban_record.h"
#include "startup/game_state.h"
#include "support/child_process_posix.h"
#include "support/expected_texts.h"
#include "support/session.h"

const std::string kNoSetupNeeded = NoSetupNeededScreens(kClear);
const std::string kRegeneration = SetupBarScreens(kClear, 4);

const std::string kNothingWritten =
    "    Setup incomplete: could not write GameData.config.\n"
    "    Setup incomplete: could not write README.txt.\n"
    "    Setup incomplete: could not write 34fsosc.config.\n";

const std::string kOldSave = "Level: 1\nCurrent Exp: 0\nRace: Orc\nCharacter Name: Ayla\nCurrent Warp: None\n";
const std::string kOldReadme = "my own notes\n";
const std::string kOldRecord = "Banned: False\nOffenses: 2\n";

const char* const kDataFiles[] = {"GameData.config", "README.txt", "34fsosc.config"};

inline std::string Verdict(bool written) { return written ? "written" : "failed"; }

class FaultTest : public GameTest {
 protected:
  void PlaceOldFiles() {
    WriteFile("GameData.config", kOldSave);
    WriteFile("README.txt", kOldReadme);
    WriteFile("34fsosc.config", kOldRecord);
  }

  // Hands a path to the unprivileged user of the children (a test run by
  // another user owns its files already).
  static void GiveToNobody(const std::string& path) {
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
    }
  }

  void GiveFolderToNobody() {
    GiveToNobody(".");
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      GiveToNobody(entry.path().string());
    }
  }

  static void ChangeMode(const std::string& path, mode_t mode) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }

  // Runs `work` as the unprivileged user and returns the fields it sent back.
  std::vector<std::string> AsNobody(const std::function<std::vector<std::string>()>& work) {
    const ChildReport report = RunInChild(RunAs::Unprivileged, work);
    EXPECT_TRUE(report.completed) << "child status " << report.status;
    return report.fields;
  }

  // As the unprivileged user: one "/save" and the record of a first
  // offense; whether each was written.
  std::vector<std::string> SaveAndRecordAsNobody() {
    return AsNobody([&] {
      gameState.offenseCount = 1;
      return std::vector<std::string>{Verdict(WriteSaveFile(SaveLayout::Full)),
                                      Verdict(WriteBanRecord())};
    });
  }

  // Runs `work` with files limited to `bytes` and SIGXFSZ ignored, so that a
  // write past the limit fails with EFBIG instead of killing the process.
  std::vector<std::string> WithFileSizeLimit(rlim_t bytes,
                                             const std::function<std::vector<std::string>()>& work) {
    const ChildReport report = RunInChild(RunAs::Caller, [&] {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = bytes;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
      return work();
    });
    EXPECT_TRUE(report.completed) << "child status " << report.status;
    return report.fields;
  }

  void ExpectNoTemporaryFiles() { EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}); }
};

// ---- A system call that fails ---------------------------------------------

// One system call made to fail with `error` (0: to return at once as if it
// had been done, doing nothing): every call, or only those whose argument
// `argument` has all the bits of `flags` set.
struct FailingCall {
  long number;
  int error;
  int argument = -1;
  uint32_t flags = 0;
};

// Makes the calls fail from now on in this process, through a seccomp
// filter (which no later code can lift: only ever in a child). False where
// the system has no such filters.
inline bool FailCalls(const std::vector<FailingCall>& calls) {
  std::vector<sock_filter> program;
  for (const FailingCall& call : calls) {
    const bool masked = call.argument >= 0;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.number), 0,
                               static_cast<uint8_t>(masked ? 4 : 1)));
    if (masked) {
      // The low half of the argument.
      uint32_t offset = offsetof(seccomp_data, args) + 8 * static_cast<uint32_t>(call.argument);
      if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) offset += 4;
      program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset));
      program.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, call.flags));
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.flags, 0, 1));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K,
                               SECCOMP_RET_ERRNO | (static_cast<uint32_t>(call.error) & 0xffff)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Opening with `flag` (O_EXCL: creating a new file; O_DIRECTORY: opening a
// folder, as one is opened to be synced), however the C library asks.
inline std::vector<FailingCall> OpeningFails(uint32_t flag, int error) {
  std::vector<FailingCall> calls{{SYS_openat, error, 2, flag}};
#ifdef SYS_open
  calls.push_back({SYS_open, error, 1, flag});
#endif
  return calls;
}

// Making a new file: of a name (exclusively) or of none (O_TMPFILE).
inline std::vector<FailingCall> MakingFails(int error) {
  std::vector<FailingCall> calls = OpeningFails(O_EXCL, error);
  for (const FailingCall& call : OpeningFails(O_TMPFILE & ~O_DIRECTORY, error)) {
    calls.push_back(call);
  }
  return calls;
}

inline std::vector<FailingCall> LinkingFails(int error) {
  std::vector<FailingCall> calls{{SYS_linkat, error}};
#ifdef SYS_link
  calls.push_back({SYS_link, error});
#endif
  return calls;
}

inline std::vector<FailingCall> RenamingFails(int error) {
  std::vector<FailingCall> calls{{SYS_renameat, error}, {SYS_renameat2, error}};
#ifdef SYS_rename
  calls.push_back({SYS_rename, error});
#endif
  return calls;
}
