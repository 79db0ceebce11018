// The security descriptors of the Windows writer's files: read, compared and
// given to a new file.
#include "storage/win32/security.h"

#include <string>

#include "storage/metadata.h"
#include "storage/win32/errors.h"
#include "storage/win32/properties.h"
#include "storage/win32/seams.h"

namespace storage {

ReadNamedDescriptorCall readNamedDescriptor = GetNamedSecurityInfoW;
ReadOpenDescriptorCall readOpenDescriptor = GetSecurityInfo;
WriteOpenDescriptorCall writeOpenDescriptor = SetSecurityInfo;

namespace {

const SECURITY_INFORMATION kOwnerGroupAndDacl =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

}  // namespace

int ReadSecurity(const std::wstring& name, SecurityDescriptor& into) {
  return static_cast<int>(readNamedDescriptor(name.c_str(), SE_FILE_OBJECT, kOwnerGroupAndDacl,
                                              &into.owner, &into.group, &into.dacl, nullptr,
                                              &into.whole));
}

int ReadSecurity(HANDLE file, SecurityDescriptor& into) {
  return static_cast<int>(readOpenDescriptor(file, SE_FILE_OBJECT, kOwnerGroupAndDacl,
                                             &into.owner, &into.group, &into.dacl, nullptr,
                                             &into.whole));
}

namespace {

std::string SidBytes(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return std::string();
  return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

// The access list as bytes: whether it inherits from its folder, then each
// entry as it stands, in order (no list at all grants everyone everything).
std::string AccessBytes(const SecurityDescriptor& descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  std::string bytes;
  if (GetSecurityDescriptorControl(descriptor.whole, &control, &revision)) {
    bytes += (control & SE_DACL_PROTECTED) != 0 ? 'P' : 'I';
  }
  if (descriptor.dacl == nullptr) return bytes + "none";
  for (WORD i = 0; i < descriptor.dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(descriptor.dacl, i, &entry)) return bytes + "unreadable";
    bytes.append(static_cast<const char*>(entry), static_cast<const ACE_HEADER*>(entry)->AceSize);
  }
  return bytes;
}

}  // namespace

void NoteSecurity(int read, const SecurityDescriptor& descriptor, FileMetadata& facts) {
  if (read != 0 && !NoSecurityHere(read)) {
    facts.known = false;
    facts.error = read;
    return;
  }
  if (read == 0) {
    facts.properties->access = AccessBytes(descriptor);
    facts.properties->group = SidBytes(descriptor.group);
    facts.properties->owner = SidBytes(descriptor.owner);
  }
}

int CarrySecurity(HANDLE file, const std::wstring& like) {
  SecurityDescriptor old;
  const int read = ReadSecurity(like, old);
  if (read != 0) return read;
  SecurityDescriptor fresh;
  const int readFresh = ReadSecurity(file, fresh);
  if (readFresh != 0) return readFresh;
  // The new file is this user's own. Giving it another owner takes a
  // privilege few players hold: the comparison then finds the difference.
  SECURITY_INFORMATION what = 0;
  PSID group = nullptr;
  if (old.group != nullptr && (fresh.group == nullptr || !EqualSid(old.group, fresh.group))) {
    what |= GROUP_SECURITY_INFORMATION;
    group = old.group;
  }
  if (AccessBytes(old) != AccessBytes(fresh)) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(old.whole, &control, &revision);
    // Entries the old file inherited come again from the folder; only its
    // own are set.
    what |= DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                             ? PROTECTED_DACL_SECURITY_INFORMATION
                                             : UNPROTECTED_DACL_SECURITY_INFORMATION);
  }
  if (what == 0) return 0;
  return static_cast<int>(
      writeOpenDescriptor(file, SE_FILE_OBJECT, what, nullptr, group, old.dacl, nullptr));
}

}  // namespace storage
