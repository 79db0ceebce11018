// The ban record's loader and scanner on arbitrary record bytes, checked
// against a plain reading of the record: lines split at '\n', the count of
// the first line that begins with "Offenses:" read by strtol and clamped to
// 32 bits, "Banned: True" anywhere, and the last "Ban Code: " line kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "moderation/ban_record.h"
#include "startup/game_state.h"
#include "storage/data_files.h"
#include "support.h"
#include "support/files.h"
#include "support/folders.h"

namespace {

const char* const kUntouchedReason = "(reason before the scan)";

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

int32_t ReferenceCount(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.compare(0, 9, "Offenses:") != 0) continue;
    // strtol stops at a NUL byte, as the game's parser stops at any byte
    // that is not a digit.
    const long value = std::strtol(line.c_str() + 9, nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
  }
  return 0;
}

// One folder for the whole run: each input overwrites the record in it.
const std::string& RecordFolder() {
  static const std::unique_ptr<support::TempFolder> folder(new support::TempFolder("gloam-fuzz-"));
  return folder->Path();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietConsole();
  RecordFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  support::WorkingFolder inside(RecordFolder());
  support::WriteWhole(BanRecordFileName, bytes);

  gameState = GameState{};
  gameState.banReason = kUntouchedReason;
  int32_t count = 0;
  bool banned = false;
  {
    fuzz::RedirectedStreams streams("");
    count = LoadOffenseCount();
    banned = CheckBanRecord();
  }

  const std::vector<std::string> lines = Lines(bytes);
  bool expectedBanned = false;
  std::string expectedReason = kUntouchedReason;
  for (const std::string& line : lines) {
    if (line.find("Banned: True") != std::string::npos) expectedBanned = true;
    if (line.find("Ban Code: ") != std::string::npos) expectedReason = line;
  }
  const int32_t expectedCount = ReferenceCount(lines);
  if (count != expectedCount) {
    fuzz::Fail("LoadOffenseCount gave " + std::to_string(count) + ", expected " +
                   std::to_string(expectedCount),
               bytes);
  }
  if (banned != expectedBanned) {
    fuzz::Fail(std::string("CheckBanRecord gave ") + (banned ? "banned" : "not banned"), bytes);
  }
  if (gameState.banReason != expectedReason) {
    fuzz::Fail("CheckBanRecord left banReason as \"" + gameState.banReason + "\"", bytes);
  }
  return 0;
}
