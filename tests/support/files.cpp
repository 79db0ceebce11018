/*
 * Moves whole files in binary mode, so line ends pass through untranslated; a failed read yields
 * an empty optional, a failed write an exception.
 */
#include "support/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes(std::istreambuf_iterator<char>(file), {});
  if (file.bad()) return std::nullopt;
  return bytes;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here surfaces errors on buffered bytes, which the destructor would swallow.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace support
