// 34fsosc.config: the moderation record carried from one run to the next.
// The writer is strict; the readers accept hand-edited files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The record's bytes: the "Banned:" line, the "Offenses:" line and, for a
// banned record only, the ban code line (without a newline).
std::string FormatBanRecord(bool banned, int32_t offenses);

// Writes isBanned and offenseCount; a banned record also sets banReason.
// False when the file could not be written.
bool WriteBanRecord();

// The count of the first line that begins with "Offenses:"; 0 when there is
// none. A record that cannot be opened is reported on standard error.
int32_t LoadOffenseCount();

// True when any line contains "Banned: True". Every line that contains
// "Ban Code: " is printed and becomes banReason (the last one wins).
bool CheckBanRecord();

// strtol-style decimal conversion clamped to 32 bits: leading white space,
// an optional sign, digits; anything after is ignored; no digits gives 0.
int32_t ParseRecordNumber(std::string_view text, size_t start);
