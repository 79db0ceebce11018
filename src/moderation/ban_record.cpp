/*
 * Turns the moderation fields of the shared gameState into a small text file and finds them again
 * by fixed marks. Writing replaces the whole file, while each reader opens it afresh and scans
 * line by line, so an edit made during a run is seen by the next check.
 */
#include "moderation/ban_record.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string_view>

#include "moderation/c_space.h"
#include "startup/game_state.h"
#include "storage/data_files.h"
#include "storage/line_reader.h"
#include "files/text_assets.h"

namespace {

const std::string kOffensesKey = "Offenses:";
constexpr std::string_view kBannedMark = "Banned: True";
constexpr std::string_view kBanCodeMark = "Ban Code: ";

}  // namespace

std::string FormatBanRecord(bool banned, int32_t offenses) {
  std::string text = banned ? std::string(kBannedMark) + "\n" : std::string("Banned: False\n");
  text += kOffensesKey + " " + std::to_string(offenses) + "\n";
  if (banned) text += std::string(kBanCodeMark) + HarassmentBanReason;
  return text;
}

bool WriteBanRecord() {
  const bool banned = gameState.isBanned != 0;
  if (banned) gameState.banReason = HarassmentBanReason;
  return ReplaceDataFile(BanRecordFileName, FormatBanRecord(banned, gameState.offenseCount));
}

int32_t ParseRecordNumber(std::string_view text, size_t start) {
  size_t i = start;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate towards the sign's own limit so that INT32_MIN is reachable.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // At the limit further digits are skipped, so the product stays far inside 64 bits:
    // "2147483648" is cut to 2147483647, but kept whole after a minus sign.
    if (magnitude < limit) magnitude = std::min<int64_t>(limit, magnitude * 10 + (text[i] - '0'));
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t LoadOffenseCount() {
  LineReader record(BanRecordFileName);
  std::string_view line;
  while (record.Next(line)) {
    // The key must start the line; the space the writer puts after it is skipped by the parser.
    if (line.substr(0, kOffensesKey.size()) == kOffensesKey) {
      return ParseRecordNumber(line, kOffensesKey.size());
    }
  }
  // Only reading tells a FIFO, a device or a directory from an empty record.
  if (!record.IsOpen()) std::cerr << "Could not open file.\n";
  return 0;
}

bool CheckBanRecord() {
  LineReader record(BanRecordFileName);
  if (!record.IsOpen()) return false;
  bool banned = false;
  std::string_view line;
  while (record.Next(line)) {
    // No early return here, because the writer puts the ban code line after this one.
    if (line.find(kBannedMark) != std::string_view::npos) banned = true;
    if (line.find(kBanCodeMark) != std::string_view::npos) {
      // The whole line is stored, mark included, whereas WriteBanRecord stores the bare reason.
      gameState.banReason = line;
      std::cout << line << '\n';
    }
  }
  return banned;
}
