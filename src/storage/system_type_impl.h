// The members of SystemType, for the one file of each system that
// instantiates it for a type of its own (`template class SystemType<X>;`).
#pragma once

#include "storage/system_type.h"

namespace storage {

template <typename T>
SystemType<T>::SystemType() : value_(new T()) {}

template <typename T>
SystemType<T>::~SystemType() = default;

// The value moves; what it moved from is left holding a fresh one (after an
// assignment, the one it was given in exchange), never nothing.
template <typename T>
SystemType<T>::SystemType(SystemType&& other) : value_(new T()) {
  value_.swap(other.value_);
}

template <typename T>
SystemType<T>& SystemType<T>::operator=(SystemType&& other) noexcept {
  value_.swap(other.value_);
  return *this;
}

}  // namespace storage
