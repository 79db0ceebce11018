#include "storage/temporary_file.h"

#include <limits>
#include <string>

namespace storage {
namespace {

bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string TemporaryFileName(const std::string& name, unsigned long processId, unsigned suffix) {
  return name + "." + std::to_string(processId) + "-" + std::to_string(suffix) + ".tmp";
}

bool IsTemporaryFileOf(const std::string& entry, const std::string& name,
                       unsigned long& processId) {
  const std::string tail = ".tmp";
  if (entry.size() <= name.size() + 1 + tail.size() || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != '.' ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const size_t first = name.size() + 1;
  const size_t last = entry.size() - tail.size();
  const size_t dash = entry.find('-', first);
  if (dash == std::string::npos || dash >= last || !AllDigits(entry, first, dash) ||
      !AllDigits(entry, dash + 1, last)) {
    return false;
  }
  // Only the exact spelling the writer makes: no leading zeros, no overflow.
  const std::string idText = entry.substr(first, dash - first);
  const std::string suffixText = entry.substr(dash + 1, last - dash - 1);
  if (idText.size() > 19 || suffixText.size() > 10) return false;
  const unsigned long long id = std::stoull(idText);
  const unsigned long long suffix = std::stoull(suffixText);
  if (id > std::numeric_limits<unsigned long>::max() ||
      suffix > std::numeric_limits<unsigned>::max() ||
      TemporaryFileName(name, static_cast<unsigned long>(id), static_cast<unsigned>(suffix)) !=
          entry) {
    return false;
  }
  processId = static_cast<unsigned long>(id);
  return true;
}

}  // namespace storage
