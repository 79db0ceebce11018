#include "moderation/ban_record.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string_view>

#include "moderation/c_space.h"
#include "startup/game_state.h"
#include "storage/data_files.h"
#include "texts/text_assets.h"

namespace {

const std::string kOffensesKey = "Offenses:";
constexpr std::string_view kBannedMark = "Banned: True";
constexpr std::string_view kBanCodeMark = "Ban Code: ";
// Both marks begin alike, so a line is compared with them only where that
// first byte is.
static_assert(kBannedMark[0] == kBanCodeMark[0], "the marks share their first byte");

bool StartsWith(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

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
    if (magnitude < limit) magnitude = std::min<int64_t>(limit, magnitude * 10 + (text[i] - '0'));
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t LoadOffenseCount() {
  LineReader record(BanRecordFileName);
  std::string_view line;
  while (record.Next(line)) {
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
  std::string_view lines;
  while (record.NextLines(lines)) {
    // Neither mark holds a newline, so each one found lies within a line.
    size_t printedTo = 0;  // a line with its code twice is printed once
    for (size_t at = lines.find(kBannedMark[0]); at != std::string_view::npos;
         at = lines.find(kBannedMark[0], at + 1)) {
      const std::string_view rest = lines.substr(at);
      if (StartsWith(rest, kBannedMark)) banned = true;
      if (at < printedTo || !StartsWith(rest, kBanCodeMark)) continue;
      const size_t newlineBefore = lines.rfind('\n', at);
      const size_t begin = newlineBefore == std::string_view::npos ? 0 : newlineBefore + 1;
      printedTo = std::min(lines.find('\n', at), lines.size());
      const std::string_view line = lines.substr(begin, printedTo - begin);
      gameState.banReason = line;
      std::cout << line << '\n';
    }
  }
  return banned;
}
