// What the Linux writer asks of processes and entries for its temporary
// files.
#include "storage/processes.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

namespace storage {

bool RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

namespace {

pid_t cachedProcessId = 0;

// A forked child is a process of its own, with an id of its own.
void ForgetProcessId() { cachedProcessId = 0; }

}  // namespace

unsigned long CurrentProcessId() {
  // Asked once: every write names its temporary file with it.
  if (cachedProcessId == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
    static_cast<void>(registered);
    cachedProcessId = getpid();
  }
  return static_cast<unsigned long>(cachedProcessId);
}

bool ProcessMayBeAlive(unsigned long id) {
  if (id == 0 || id > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return true;
  // Signal 0 only asks; EPERM means it runs under another user.
  return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

}  // namespace storage
