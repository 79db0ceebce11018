// An access list a test gives a file, for the tests of what a write keeps.
#pragma once

#include <cstdint>
#include <string>

#include "support/test_users.h"

namespace support {

// An access list that lets the unprivileged player read and write: the
// bytes of system.posix_acl_access (version 2; entries of tag, permissions,
// id).
inline std::string AccessListForNobody() {
  std::string bytes;
  auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
  };
  put(2, 4);
  const uint32_t unset = 0xffffffff;
  const uint32_t entries[][3] = {{0x01, 6, unset}, {0x02, 6, test_users::kPlayer},
                                 {0x04, 4, unset}, {0x10, 6, unset}, {0x20, 4, unset}};
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(entry[2], 4);
  }
  return bytes;
}

}  // namespace support
