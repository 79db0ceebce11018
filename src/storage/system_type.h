// A value of a type that each system defines for itself (storage/posix/ or
// storage/win32/), held through a pointer so that the portable code can
// carry one without knowing what is in it. Each system's code instantiates
// it for its own types (system_type_impl.h), where they are complete.
#pragma once

#include <memory>

namespace storage {

template <typename T>
class SystemType {
 public:
  SystemType();
  ~SystemType();
  SystemType(SystemType&& other);
  SystemType& operator=(SystemType&& other) noexcept;
  SystemType(const SystemType&) = delete;
  SystemType& operator=(const SystemType&) = delete;

  T& operator*() const { return *value_; }
  T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace storage
