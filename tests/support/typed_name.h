// Names for parameterised cases given as the text a player types, so that a
// listing shows "Minus1" or "Slashsave_fuck" instead of a bare index.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// Letters and digits are kept, a space becomes "_", and the signs the cases
// use are spelt out; anything else becomes "X".
inline std::string TypedName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name;
  for (const char* c = info.param; *c != '\0'; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (std::isalnum(byte) != 0) {
      name += *c;
    } else if (byte == ' ') {
      name += '_';
    } else if (byte == '-') {
      name += "Minus";
    } else if (byte == '+') {
      name += "Plus";
    } else if (byte == '/') {
      name += "Slash";
    } else {
      name += 'X';
    }
  }
  return name.empty() ? "Empty" : name;
}
