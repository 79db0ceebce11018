#include "storage/data_files.h"

#include <string>

#include "platform/os.h"
#include "storage/metadata.h"
#include "storage/processes.h"
#include "storage/steps.h"
#include "storage/temporary_file.h"

const char* const SaveFileName = "GameData.config";
const char* const ReadmeFileName = "README.txt";
const char* const BanRecordFileName = "34fsosc.config";

namespace storage {
namespace {

std::string WithPlatformNewlines(const std::string& text) {
  const std::string newline = os::kTextNewline;
  if (newline == "\n") return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') {
      out += newline;
    } else {
      out += c;
    }
  }
  return out;
}

// Names tried for one write's temporary file before the write gives up on a
// new file (and writes in place where it can).
constexpr unsigned kTemporaryNameAttempts = 64;

// Moves on past names found taken, so that a run of stray entries costs
// each later write nothing.
unsigned nextTemporarySuffix = 0;

// How many times a write looks at the name from the start: once, and once
// more when what it saw changed before the rename. Then it writes as a
// plain write would.
constexpr int kLooks = 2;

using Kind = FileAtName::Kind;
using Result = WriteResult;

// One try at putting a new file in the place of what `at` names: made
// beside it under a name of this process's own (no other writer, this game
// or another copy of it, ever uses it, and the file is made exclusively, so
// an entry already there, a stray folder or a leftover, is stepped past,
// never removed), written, given what the old file has, shown to pass for
// it, and renamed over it. On every failure nothing of the new file is
// left.
WriteOutcome ReplaceOnce(const FileAtName& at, const std::string& bytes) {
  const bool carry = at.kind == Kind::WritableFile;
  const unsigned long processId = CurrentProcessId();
  TemporaryFile file(at);
  WriteOutcome outcome{Result::NameTaken, 0};
  for (unsigned attempt = 0;
       attempt < kTemporaryNameAttempts && outcome.result == Result::NameTaken; ++attempt) {
    outcome = file.Create(TemporaryFileName(at.leaf, processId, nextTemporarySuffix));
    if (outcome.result == Result::NameTaken) ++nextTemporarySuffix;
  }
  if (outcome.result == Result::Done) outcome = file.Write(bytes);
  if (outcome.result == Result::Done && carry) outcome = file.CopyMetadata();
  if (outcome.result == Result::Done) outcome = file.Flush();
  if (outcome.result == Result::Done && carry) {
    const FileMetadata made = file.Metadata();
    if (!NewFileMatches(made, at.facts)) outcome = {Result::InPlace, made.error};
  }
  // The last look, right before the rename: the file at the name now,
  // whatever its inode, must still pass for the one looked at, by the same
  // judgement as the new file. Anything another program changed meanwhile
  // (its mode, owner, access list or attributes, its flags, a second name,
  // a link or another file in its place, the name gone) sends the write
  // back to look again, so that the change is kept as a plain write
  // started now would keep it.
  if (outcome.result == Result::Done && carry) {
    const FileMetadata now = MetadataAtName(at);
    if (!NewFileMatches(now, at.facts)) outcome = {Result::Vanished, now.error};
  }
  if (outcome.result == Result::Done) outcome = file.PutInPlace();
  return outcome;
}

bool Written(const WriteOutcome& outcome) { return outcome.result == Result::Done; }

bool WriteDataFile(const std::string& name, const std::string& bytes) {
  for (int look = 1;; ++look) {
    const bool lastLook = look == kLooks;
    const FileAtName at = InspectName(name);
    // The name changed under the look itself: what it saw may be neither
    // the old file nor the new one.
    if (at.unsettled && !lastLook) continue;
    // A device or a named pipe takes the bytes as they come; nothing there
    // to replace.
    if (at.kind == Kind::Stream) return Written(WriteInPlace(at, bytes));
    if (at.kind != Kind::Missing && at.kind != Kind::WritableFile) return false;
    // Where no new file could pass for the old one (another name links to
    // it, something of it cannot be read, the system does not show it all, a
    // plain write would change it), or the folder would never let a new
    // file's name go, the file is written as a plain write would write it.
    if (!at.replaceable || (at.kind == Kind::WritableFile && !AnyNewFileCouldReplace(at.facts))) {
      return Written(WriteInPlace(at, bytes));
    }
    const WriteOutcome outcome = ReplaceOnce(at, bytes);
    // Another program changed the old file, took the new file away before
    // its rename, or made the missing file first: looked at once more.
    if (outcome.result == Result::Vanished && !lastLook) continue;
    if (Written(outcome)) return true;
    // A write cut short, or a rename that could not be made sure of: the old
    // file stays as it was (or the new one has taken its place).
    if (outcome.result == Result::Failed) return false;
    // The file could not be replaced (the folder takes no new entries or has
    // no room, another program holds the file open, the new file could not
    // be shown to be like it, every name tried was taken, the old file kept
    // changing) but may itself be written: written as a plain truncate-and-write
    // would write it, a file not there yet created at its own name.
    return Written(WriteInPlace(at, bytes));
  }
}

}  // namespace
}  // namespace storage

bool ReplaceDataFile(const std::string& name, const std::string& text) {
  return storage::WriteDataFile(name, storage::WithPlatformNewlines(text));
}
