// 32-bit FNV-1a: a compact pin on every byte of a long text.
#pragma once

#include <cstdint>
#include <string>

inline uint32_t Fnv1a(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}
