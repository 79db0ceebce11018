#include "storage/metadata.h"

namespace storage {

// The one judgement of whether a new file may take the old one's name, in
// two questions, by what the system shows of both. First, before anything is
// made: whether any new file ever could. Not an old file with another name,
// nor one whose every property could not be read. An old file with no name
// left lost it to another writer's rename while it was looked at: a new
// file stands there already, and one more may take its place.
bool AnyNewFileCouldReplace(const FileMetadata& old) { return old.known && old.hardLinks <= 1; }

// Then, once made: whether this one does, shown to be the old file but for
// its bytes in everything the system shows.
bool NewFileMatches(const FileMetadata& made, const FileMetadata& old) {
  return AnyNewFileCouldReplace(old) && made.known && made.hardLinks == 1 &&
         *made.properties == *old.properties;
}

}  // namespace storage
