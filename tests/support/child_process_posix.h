// Runs part of a POSIX test in a forked child, so that what the fault needs
// (a dropped privilege, a file-size limit, an ignored signal) never reaches
// the test process itself. The child does its work, sends back a few strings
// through a pipe and ends with _exit; it never touches gtest's state.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/test_users.h"

struct ChildReport {
  // True when the child ran `work` to its end and sent back its fields.
  bool completed = false;
  int status = 0;
  std::vector<std::string> fields;
};

// The unprivileged user the children of permission tests become.
constexpr uid_t kNobody = test_users::kPlayer;

// Who the child of RunInChild is.
enum class RunAs {
  Caller,        // the test's own user
  Unprivileged,  // under root, the unprivileged player with no supplementary
                 // groups, since root ignores file permissions
};

// Runs `work` in a child process, as `who`.
inline ChildReport RunInChild(RunAs who, const std::function<std::vector<std::string>()>& work) {
  ChildReport report;
  int channel[2];
  if (pipe(channel) != 0) return report;
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return report;
  }
  if (child == 0) {
    close(channel[0]);
    if (who == RunAs::Unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
          setresuid(kNobody, kNobody, kNobody) != 0) {
        _exit(2);
      }
    }
    std::string message;
    for (const std::string& field : work()) {
      message += std::to_string(field.size()) + ":" + field;
    }
    const char* data = message.data();
    size_t left = message.size();
    while (left > 0) {
      const ssize_t n = write(channel[1], data, left);
      if (n <= 0) _exit(3);
      data += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string message;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buffer, static_cast<size_t>(n));
  }
  close(channel[0]);
  while (waitpid(child, &report.status, 0) < 0 && errno == EINTR) {
  }
  report.completed = WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0;
  for (size_t pos = 0; pos < message.size();) {
    const size_t colon = message.find(':', pos);
    if (colon == std::string::npos) break;
    const size_t length = std::strtoul(message.c_str() + pos, nullptr, 10);
    report.fields.push_back(message.substr(colon + 1, length));
    pos = colon + 1 + length;
  }
  return report;
}
