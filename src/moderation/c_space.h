// White space as the C library sees it in the "C" locale: what strtol skips
// before a number in the record, and what separates the words the filter
// looks for. One test for both, so the record and the filter never disagree.
#pragma once

inline bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
