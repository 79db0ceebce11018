// What Windows's errors mean to the writer, beyond Outcome (storage/steps.h).
#pragma once

namespace storage {

// What another program holding a file open makes a rename fail with: a
// virus scanner or search indexer looking at a file just written, a backup
// tool, or a second copy of the game reading its record.
bool HeldOpen(int error);

// A file system that keeps no security descriptors (FAT on a memory stick):
// a file then shows no owner, group or access list at all.
bool NoSecurityHere(int error);

}  // namespace storage
