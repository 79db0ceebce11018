#include "support.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/console.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {

void NoPause(std::chrono::milliseconds) {}
void NoClear() {}

}  // namespace

void QuietConsole() {
  ConsoleHooks hooks;
  hooks.pause = NoPause;
  hooks.clear = NoClear;
  SetConsoleHooks(hooks);

  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0) {
    std::perror("fuzz: cannot point standard input at /dev/null");
    std::abort();
  }
  if (null != STDIN_FILENO) close(null);
}

RedirectedStreams::RedirectedStreams(const std::string& input)
    : in_(input),
      savedIn_(std::cin.rdbuf(in_.rdbuf())),
      savedOut_(std::cout.rdbuf(&null_)),
      savedErr_(std::cerr.rdbuf(&null_)) {
  std::cin.clear();
  std::cout.clear();
  std::cerr.clear();
}

RedirectedStreams::~RedirectedStreams() {
  std::cin.rdbuf(savedIn_);
  std::cout.rdbuf(savedOut_);
  std::cerr.rdbuf(savedErr_);
  std::cin.clear();
  std::cout.clear();
  std::cerr.clear();
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "gloam-fuzz-XXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) {
    std::perror("fuzz: cannot create a temporary folder");
    std::abort();
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code error;
  fs::remove_all(path_, error);
}

WorkingFolder::WorkingFolder(const std::string& folder) : previous_(fs::current_path().string()) {
  fs::current_path(folder);
}

WorkingFolder::~WorkingFolder() { fs::current_path(previous_); }

void WriteBytes(const char* name, const std::string& bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", name);
    std::abort();
  }
}

void Fail(const std::string& what, const std::string& input) {
  std::fprintf(stderr, "\nfuzz: %s\ninput (%zu bytes): ", what.c_str(), input.size());
  for (unsigned char c : input.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fputs(input.size() > 200 ? "...\n" : "\n", stderr);
  std::abort();
}

}  // namespace fuzz
