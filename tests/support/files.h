// Whole files read and written byte for byte, for setting up a test and
// looking at what the game left.
#pragma once

#include <optional>
#include <string>

namespace support {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWhole(const std::string& path);
// Exactly these bytes in `path`, replacing what was there; throws
// std::runtime_error when they cannot all be written.
void WriteWhole(const std::string& path, const std::string& bytes);

}  // namespace support
