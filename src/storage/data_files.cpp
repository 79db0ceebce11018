#include "storage/data_files.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>
#include <vector>

#include "platform/os.h"

const char* const SaveFileName = "GameData.config";
const char* const ReadmeFileName = "README.txt";
const char* const BanRecordFileName = "34fsosc.config";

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

// How long a temporary file must have been left unchanged before it counts
// as a leftover.
constexpr std::chrono::seconds kQuietTime{60};

// Moves on past names found taken, so that a run of stray entries costs
// each later write nothing.
unsigned nextTemporarySuffix = 0;

bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string TemporaryFileName(const std::string& name, unsigned long processId, unsigned suffix) {
  return name + "." + std::to_string(processId) + "-" + std::to_string(suffix) + ".tmp";
}

bool IsTemporaryFileOf(const std::string& entry, const std::string& name,
                       unsigned long& processId) {
  const std::string tail = ".tmp";
  if (entry.size() <= name.size() + 1 + tail.size() || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != '.' ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const size_t first = name.size() + 1;
  const size_t last = entry.size() - tail.size();
  const size_t dash = entry.find('-', first);
  if (dash == std::string::npos || dash >= last || !AllDigits(entry, first, dash) ||
      !AllDigits(entry, dash + 1, last)) {
    return false;
  }
  // Only the exact spelling the writer makes: no leading zeros, no overflow.
  const std::string idText = entry.substr(first, dash - first);
  const std::string suffixText = entry.substr(dash + 1, last - dash - 1);
  if (idText.size() > 19 || suffixText.size() > 10) return false;
  const unsigned long long id = std::stoull(idText);
  const unsigned long long suffix = std::stoull(suffixText);
  if (id > std::numeric_limits<unsigned long>::max() ||
      suffix > std::numeric_limits<unsigned>::max() ||
      TemporaryFileName(name, static_cast<unsigned long>(id), static_cast<unsigned>(suffix)) !=
          entry) {
    return false;
  }
  processId = static_cast<unsigned long>(id);
  return true;
}

// The one judgement of whether a new file may take the old one's name, in
// two questions, by what the system shows of both. First, before anything is
// made: whether any new file ever could. Not an old file with another name,
// nor one whose every property could not be read. An old file with no name
// left lost it to another writer's rename while it was looked at: a new
// file stands there already, and one more may take its place.
bool AnyNewFileCouldReplace(const os::FileMetadata& old) { return old.known && old.hardLinks <= 1; }

// Then, once made: whether this one does, shown to be the old file but for
// its bytes in everything the system shows.
bool NewFileMatches(const os::FileMetadata& made, const os::FileMetadata& old) {
  return AnyNewFileCouldReplace(old) && made.known && made.hardLinks == 1 &&
         made.properties == old.properties;
}

namespace {

using Kind = os::FileAtName::Kind;
using Result = os::WriteResult;

// One try at putting a new file in the place of what `at` names: made
// beside it under a name of this process's own (no other writer, this game
// or another copy of it, ever uses it, and the file is made exclusively, so
// an entry already there, a stray folder or a leftover, is stepped past,
// never removed), written, given what the old file has, shown to pass for
// it, and renamed over it. On every failure nothing of the new file is
// left.
os::WriteOutcome ReplaceOnce(const os::FileAtName& at, const std::string& bytes) {
  const bool carry = at.kind == Kind::WritableFile;
  const unsigned long processId = os::CurrentProcessId();
  std::string temporary;
  os::NewFile file;
  os::WriteOutcome outcome{Result::NameTaken, 0};
  for (unsigned attempt = 0;
       attempt < kTemporaryNameAttempts && outcome.result == Result::NameTaken; ++attempt) {
    temporary = TemporaryFileName(at.leaf, processId, nextTemporarySuffix);
    outcome = os::CreateNewFile(at, temporary, file);
    if (outcome.result == Result::NameTaken) ++nextTemporarySuffix;
  }
  if (outcome.result == Result::Done) outcome = os::WriteBytes(file, bytes);
  if (outcome.result == Result::Done && carry) outcome = os::CopyMetadata(file, at);
  if (outcome.result == Result::Done) outcome = os::FlushFile(file);
  if (outcome.result == Result::Done && carry) {
    const os::FileMetadata made = os::MetadataOf(file);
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
    const os::FileMetadata now = os::MetadataAtName(at);
    if (!NewFileMatches(now, at.facts)) outcome = {Result::Vanished, now.error};
  }
  if (outcome.result == Result::Done) outcome = os::PutInPlace(at, temporary, file);
  if (outcome.result != Result::Done) os::RemoveNewFile(at, temporary, file);
  return outcome;
}

bool Written(const os::WriteOutcome& outcome) { return outcome.result == Result::Done; }

}  // namespace

namespace {

// How many times a write looks at the name from the start: once, and once
// more when what it saw changed before the rename. Then it writes as a
// plain write would.
constexpr int kLooks = 2;

bool WriteDataFile(const std::string& name, const std::string& bytes) {
  for (int look = 1;; ++look) {
    const bool lastLook = look == kLooks;
    const os::FileAtName at = os::InspectName(name);
    // The name changed under the look itself: what it saw may be neither
    // the old file nor the new one.
    if (at.unsettled && !lastLook) continue;
    // A device or a named pipe takes the bytes as they come; nothing there
    // to replace.
    if (at.kind == Kind::Stream) return Written(os::WriteInPlace(at, bytes));
    if (at.kind != Kind::Missing && at.kind != Kind::WritableFile) return false;
    // Where no new file could pass for the old one (another name links to
    // it, something of it cannot be read, the system does not show it all,
    // a plain write would change it), or the folder would never let a new
    // file's name go, the file is written as a plain write would write it.
    if (!at.replaceable ||
        (at.kind == Kind::WritableFile && !AnyNewFileCouldReplace(at.facts))) {
      return Written(os::WriteInPlace(at, bytes));
    }
    const os::WriteOutcome outcome = ReplaceOnce(at, bytes);
    // Another program changed the old file, took the new file away before
    // its rename, or made the missing file first: looked at once more.
    if (outcome.result == Result::Vanished && !lastLook) continue;
    if (Written(outcome)) return true;
    // A write cut short, or a rename that could not be made sure of: the
    // old file stays as it was (or the new one has taken its place).
    if (outcome.result == Result::Failed) return false;
    // The file could not be replaced (the folder takes no new entries or
    // has no room, another program holds the file open, the new file could
    // not be shown to be like it, every name tried was taken, the old file
    // kept changing) but may itself be written: written as a plain
    // truncate-and-write would write it, a file not there yet created at
    // its own name.
    return Written(os::WriteInPlace(at, bytes));
  }
}

}  // namespace

bool ReplaceDataFile(const std::string& name, const std::string& text) {
  return WriteDataFile(name, WithPlatformNewlines(text));
}

namespace {

// Removes from `folder` the leftovers of writes of the files named `names`
// there.
void ClearLeftoversIn(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  const unsigned long self = os::CurrentProcessId();
  std::error_code error;
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string entryName = entry->path().filename().u8string();
    for (const std::string& name : names) {
      unsigned long writer = 0;
      if (!IsTemporaryFileOf(entryName, name, writer)) continue;
      // This process writes one file at a time and is between writes now,
      // so a file of its own id is a leftover of an earlier process that had
      // the same id. Any other is cleared only once its writer has ended.
      if (writer != self && os::ProcessMayBeAlive(writer)) continue;
      std::error_code statusError;
      if (std::filesystem::symlink_status(entry->path(), statusError).type() !=
          std::filesystem::file_type::regular) {
        continue;
      }
      // A copy this machine cannot see (in another container, on another
      // machine sharing the folder) may have the same id or one that looks
      // ended: a file changed within the last minute may still be its write
      // in flight. A write lasts milliseconds, so an older one is a leftover.
      const auto changed = std::filesystem::last_write_time(entry->path(), statusError);
      if (statusError || changed > std::filesystem::file_time_type::clock::now() - kQuietTime) {
        continue;
      }
      leftovers.push_back(entry->path());
    }
  }
  for (const std::filesystem::path& leftover : leftovers) os::RemoveFile(leftover.u8string());
}

}  // namespace

void ClearLeftoverTemporaryFiles() {
  // Paths cross the platform layer as UTF-8, and std::filesystem takes and
  // gives them as UTF-8 only through u8path and u8string (a narrow string is
  // read in the system's code page on Windows). The working folder, and the folders the data files' links lead to,
  // where their writes make their temporary files.
  std::map<std::filesystem::path, std::vector<std::string>> folders;
  for (const char* name : {SaveFileName, ReadmeFileName, BanRecordFileName}) {
    folders["."].push_back(name);
    const os::FileAtName found = os::InspectName(name);
    using Kind = os::FileAtName::Kind;
    if (found.path == name || (found.kind != Kind::Missing && found.kind != Kind::WritableFile)) {
      continue;
    }
    const std::filesystem::path target = std::filesystem::u8path(found.path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::vector<std::string>& names = folders[folder];
    const std::string targetName = target.filename().u8string();
    if (std::find(names.begin(), names.end(), targetName) == names.end()) {
      names.push_back(targetName);
    }
  }
  for (const auto& folder : folders) ClearLeftoversIn(folder.first, folder.second);
}

bool LineReader::Refill() {
  // The file itself knows when its end has been seen, and then asks the
  // system nothing more.
  pos_ = 0;
  end_ = file_.Read(buffer_, sizeof buffer_);
  return end_ > 0;
}

bool LineReader::Next(std::string_view& line) {
  // A line seen whole in the buffer is handed out where it lies; only one
  // that runs past the buffer's end is put together in `long_`.
  long_.clear();
  for (;;) {
    if (pos_ == end_ && !Refill()) {
      line = long_;
      return !long_.empty();
    }
    const char* start = buffer_ + pos_;
    const void* newline = std::memchr(start, '\n', end_ - pos_);
    if (newline != nullptr) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(newline) - start);
      pos_ += length + 1;
      if (long_.empty()) {
        line = std::string_view(start, length);
      } else {
        long_.append(start, length);
        line = long_;
      }
      return true;
    }
    long_.append(start, end_ - pos_);
    pos_ = end_;
  }
}
