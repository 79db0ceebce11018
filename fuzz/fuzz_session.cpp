// A whole session: RunStartup in a fresh folder, with arbitrary starting data
// files and arbitrary keyboard input, the pauses and clears stubbed out and
// the output discarded.
//
// Input layout:
//   byte 0        which data files exist at start: bit 0 GameData.config,
//                 bit 1 README.txt, bit 2 34fsosc.config (other bits unused)
//   bytes 1...    split at NUL bytes; the last piece is standard input (and
//                 may hold further NULs only when all three files came
//                 first), the pieces before it are the contents of the files
//                 in the order above; a missing piece is an empty file.
// So an input without any NUL byte is all keyboard input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/os.h"
#include "startup/game_state.h"
#include "startup/startup.h"
#include "storage/data_files.h"
#include "support.h"
#include "support/files.h"
#include "support/folders.h"

namespace {

const char* const kDataFiles[] = {SaveFileName, ReadmeFileName, BanRecordFileName};
constexpr size_t kFileCount = sizeof kDataFiles / sizeof kDataFiles[0];

struct Session {
  unsigned present = 0;
  std::string files[kFileCount];
  std::string input;
};

Session Split(const std::string& bytes) {
  Session session;
  if (bytes.empty()) return session;
  session.present = static_cast<unsigned char>(bytes[0]);
  size_t start = 1;
  for (size_t i = 0; i < kFileCount; ++i) {
    const size_t nul = bytes.find('\0', start);
    if (nul == std::string::npos) break;
    session.files[i] = bytes.substr(start, nul - start);
    start = nul + 1;
  }
  session.input = bytes.substr(start);
  return session;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Session session = Split(bytes);

  support::TempFolder folder("gloam-fuzz-");
  support::WorkingFolder inside(folder.Path());
  for (size_t i = 0; i < kFileCount; ++i) {
    if (session.present & (1u << i)) support::WriteWhole(kDataFiles[i], session.files[i]);
  }

  gameState = GameState{};
  int code = -1;
  {
    fuzz::RedirectedStreams streams(session.input);
    code = RunStartup();
  }
  if (code != 0) fuzz::Fail("RunStartup returned " + std::to_string(code), bytes);
  if (gameState.libraryMissing != 0) {
    fuzz::Fail("the companion library beside the fuzz target was not found", bytes);
  }

  // The set-up has made every data file, and no write leaves its temporary
  // file behind.
  for (const char* name : kDataFiles) {
    if (os::ProbePath(name) != os::PathState::Present) {
      fuzz::Fail(std::string(name) + " is missing after the session", bytes);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
      fuzz::Fail(name + " was left behind", bytes);
    }
  }
  return 0;
}
