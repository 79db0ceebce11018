// The security descriptor of a file: its owner, group and access list, as
// the Windows writer reads, compares and gives them.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "storage/metadata.h"

namespace storage {

// The owner, group and access list of a file, as Windows keeps them; freed
// by the destructor.
struct SecurityDescriptor {
  SecurityDescriptor() = default;
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  ~SecurityDescriptor() {
    if (whole != nullptr) LocalFree(whole);
  }
  PSECURITY_DESCRIPTOR whole = nullptr;
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
};

// A file's descriptor, by name (the old file) or through its handle (the new
// one): 0, or why it could not be read.
int ReadSecurity(const std::wstring& name, SecurityDescriptor& into);
int ReadSecurity(HANDLE file, SecurityDescriptor& into);

// Fills `facts` with the owner, group and access list of a descriptor whose
// read ended with `read`; a file system that keeps none shows none, any
// other failure leaves the facts unknown.
void NoteSecurity(int read, const SecurityDescriptor& descriptor, FileMetadata& facts);

// Gives a new file the group and access list of the file it is to replace
// (at `like`), where they differ from what it has: 0, or why they could not
// be given.
int CarrySecurity(HANDLE file, const std::wstring& like);

}  // namespace storage
