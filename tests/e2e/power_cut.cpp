/*
 * Replays a traced list of system calls to find what a power cut could leave in a program's data
 * files. File bytes and names are each kept twice, as programs see them and as the disk holds
 * them, with changes queued in between until a sync lands them. Step applies one call, then
 * CheckWhole asks Possible what a cut could leave in watched files not marked inPlace, and records
 * a problem for contents neither old nor new. A write to standard output or error counts as a
 * report, at which point no watched file may still be at risk.
 */
#include "power_cut.h"

#include <fcntl.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "process.h"

namespace e2e {
namespace {

// One pending change to a file's bytes.
struct Change {
  bool truncate = false;
  size_t offset = 0;  // a write: where; a truncate: the new size
  std::string data;
};

// Lands the first `partial` bytes of a write; passing the full data size lands all of it. A
// truncate ignores `partial`, as it is never torn.
void Apply(const Change& change, std::string& bytes, size_t partial) {
  if (change.truncate) {
    bytes.resize(change.offset);
    return;
  }
  // A write past the end leaves a gap that reads as zero bytes, and replace would throw if the
  // offset lay beyond the end.
  if (bytes.size() < change.offset) bytes.resize(change.offset, '\0');
  // The count is capped at the bytes that exist, so a write may run over the end: "XYZ" at offset
  // 4 of "abcdef" replaces two bytes and gives "abcdXYZ".
  bytes.replace(change.offset, std::min(partial, bytes.size() - change.offset),
                change.data.substr(0, partial));
}

// Applying `pending` in order to `durable` always gives `visible`. Files are referred to by their
// index in files_, where entries are never removed, so an index stays good after the file loses
// its name.
struct File {
  std::string durable;
  std::vector<Change> pending;
  std::string visible;
};

// A name given or taken away (file -1) in a folder, not yet on the disk.
struct NameChange {
  std::string name;
  int file = -1;
};

// The path is empty for a file opened with O_TMPFILE until Link names it, so writes before that
// count against no watched file.
struct OpenFile {
  int file = -1;  // -1: not a file of the folder
  bool folder = false;
  std::string path;  // the folder's path, or the name the file was opened by
  size_t offset = 0;
};

using Contents = std::optional<std::string>;

// Contents over 60 bytes are cut to their first 60, and the full size is added so that a shortened
// text is not mistaken for the whole.
std::string Shown(const Contents& contents) {
  if (!contents) return "(no file)";
  const std::string shown = Printable(contents->substr(0, 60));
  return "\"" + shown + (contents->size() > 60 ? "...\" (" + std::to_string(contents->size()) +
                                                     " bytes)"
                                               : "\"");
}

// The result is the key of pendingNames_, which SyncFolder looks up by the path of an opened
// folder. The two must be spelt alike, which is why Resolve strips trailing slashes.
std::string Parent(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// Compares whole words between bars, so a flag that merely begins with or contains the wanted one
// does not match. In "O_RDWR|O_CREAT" the words tried start at 0 and 7; after the last word `at`
// becomes size + 1, which ends the loop.
bool HasFlag(const std::string& flags, const char* flag) {
  const std::string wanted = flag;
  size_t at = 0;
  while (at <= flags.size()) {
    const size_t bar = std::min(flags.find('|', at), flags.size());
    if (flags.compare(at, bar - at, wanted) == 0) return true;
    at = bar + 1;
  }
  return false;
}

class Replay {
 public:
  Replay(const std::string& workingFolder, const std::string& tracked,
         const std::vector<StartingFile>& before, const std::vector<WatchedFile>& watched)
      : cwd_(workingFolder), tracked_(tracked), watched_(watched) {
    // Everything present at the start counts as already on the disk, so nothing is pending yet.
    for (const StartingFile& start : before) {
      int id;
      if (!start.linkedTo.empty()) {
        // Both names share one file number, so a write through either shows under both. The name
        // linked to must come earlier in `before`, or at() throws.
        id = visibleNames_.at(start.linkedTo);
      } else {
        id = static_cast<int>(files_.size());
        files_.push_back(File{start.bytes, {}, start.bytes});
      }
      visibleNames_[start.path] = id;
      durableNames_[start.path] = id;
    }
    // last_ and previous_ run parallel to watched_. Both start as the same contents, so until a
    // file changes only its starting contents are accepted.
    for (const WatchedFile& file : watched_) {
      last_.push_back(Visible(file.path));
      previous_.push_back(last_.back());
    }
    result_.replacements.assign(watched_.size(), 0);
    result_.inPlaceWrites.assign(watched_.size(), 0);
  }

  // Can be called only once per Replay, since the result is moved out at the end.
  ReplayResult Run(const std::vector<TracedCall>& calls) {
    for (const TracedCall& call : calls) {
      line_ = call.line;
      Step(call);
      // Checked after the whole call has been applied, so the two name changes of a rename are
      // never judged halfway.
      CheckWhole();
    }
    for (const WatchedFile& file : watched_) result_.finalContents.push_back(Visible(file.path));
    return std::move(result_);
  }

 private:
  void Problem(const std::string& what) {
    // The first few tell the story; a fault repeats on every write after.
    if (result_.problems.size() < 4) result_.problems.push_back(what + "\n  at: " + line_);
  }

  bool Inside(const std::string& path) const {
    // The added slash keeps a sibling out: with "/data" tracked, "/data/a" is inside but
    // "/database" is not.
    return path == tracked_ || path.rfind(tracked_ + "/", 0) == 0;
  }

  // Works on the text alone and follows no symbolic links: "./a/../b" from "/w" becomes "/w/b".
  // Names are map keys, so each file needs a single spelling.
  std::string Resolve(const std::string& base, const std::string& path) const {
    std::filesystem::path full = path.rfind('/', 0) == 0 ? path : base + "/" + path;
    std::string normal = full.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
  }

  // The folder a *at call's descriptor argument stands for.
  std::string Base(const std::string& arg) const {
    const Descriptor descriptor = DescriptorArgument(arg);
    return descriptor.path.empty() ? cwd_ : descriptor.path;
  }

  Contents Visible(const std::string& name) const {
    const auto found = visibleNames_.find(name);
    if (found == visibleNames_.end()) return std::nullopt;
    return files_[static_cast<size_t>(found->second)].visible;
  }

  // Every content a cut now can leave under `name`: each file the name may
  // lead to, with each of its pending writes landed as any prefix. Reasoned
  // per name rather than over every combination: any one pending change of
  // the name may be the last of those that land, so the name leads to its
  // file on the disk or to any file a pending change gave it; and a file's
  // bytes land independently of the names.
  std::set<Contents> Possible(const std::string& name) const {
    std::set<int> leadsTo;
    const auto durable = durableNames_.find(name);
    // File number -1 stands for the name being absent from the disk, which Possible turns into an
    // empty optional.
    leadsTo.insert(durable == durableNames_.end() ? -1 : durable->second);
    const auto pending = pendingNames_.find(Parent(name));
    if (pending != pendingNames_.end()) {
      for (const NameChange& change : pending->second) {
        if (change.name == name) leadsTo.insert(change.file);
      }
    }
    std::set<Contents> possible;
    for (int id : leadsTo) {
      if (id < 0) {
        possible.insert(std::nullopt);
        continue;
      }
      const File& file = files_[static_cast<size_t>(id)];
      std::string bytes = file.durable;
      possible.insert(bytes);
      for (const Change& change : file.pending) {
        if (!change.truncate) {
          // Only proper prefixes are torn here; the full write is applied to `bytes` below, so the
          // next change builds on it. With "ab" on the disk and "cd" pending at offset 2, the
          // results are "ab", "abc" and "abcd".
          for (size_t part = 1; part < change.data.size(); ++part) {
            std::string torn = bytes;
            Apply(change, torn, part);
            possible.insert(torn);
          }
        }
        Apply(change, bytes, change.data.size());
        possible.insert(bytes);
      }
    }
    return possible;
  }

  // Only the latest two contents are accepted. If A is replaced by B and then by C with no folder
  // sync between, a cut can still leave A, which is neither B nor C, and that is a problem. The
  // same happens when a file is emptied and rewritten without a sync.
  void CheckWhole() {
    for (size_t i = 0; i < watched_.size(); ++i) {
      const Contents now = Visible(watched_[i].path);
      // Runs for inPlace files too, before they are skipped, so their history stays current.
      if (now != last_[i]) {
        previous_[i] = last_[i];
        last_[i] = now;
      }
      if (watched_[i].inPlace) continue;
      for (const Contents& possible : Possible(watched_[i].path)) {
        if (possible != last_[i] && possible != previous_[i]) {
          Problem("a cut here can leave " + watched_[i].path + " holding " + Shown(possible) +
                  ", neither its old " + Shown(previous_[i]) + " nor its new " + Shown(last_[i]));
          break;
        }
      }
    }
  }

  // Stricter than CheckWhole: even the old contents are a fault here, and inPlace files are
  // included. The only possible content must be the visible one, so both the file's bytes and its
  // name have to be synced before the program reports.
  void CheckReported(const TracedCall& call) {
    ++result_.reports;
    for (const WatchedFile& file : watched_) {
      const std::set<Contents> possible = Possible(file.path);
      const Contents now = Visible(file.path);
      if (possible.size() != 1 || *possible.begin() != now) {
        for (const Contents& other : possible) {
          // The set may also hold the current contents, so the message names the first one that
          // differs; a missing file sorts first.
          if (other == now) continue;
          const std::string text =
              call.name == "write" ? Shown(StringArgument(call.args.at(1))) : call.name;
          Problem("the program writes " + text +
                  " while a cut can still leave " + file.path + " holding " + Shown(other) +
                  " instead of " + Shown(now));
          break;
        }
      }
    }
  }

  // The index of a data file's name, or -1.
  int Watched(const std::string& name) const {
    for (size_t i = 0; i < watched_.size(); ++i) {
      if (watched_[i].path == name) return static_cast<int>(i);
    }
    return -1;
  }

  // The change is moved into the queue last, because the visible bytes and the new offset are
  // worked out from it first.
  void ChangeBytes(OpenFile& open, Change change) {
    File& file = files_[static_cast<size_t>(open.file)];
    const int watched = Watched(open.path);
    if (!change.truncate && watched >= 0) ++result_.inPlaceWrites[static_cast<size_t>(watched)];
    Apply(change, file.visible, change.data.size());
    if (!change.truncate) open.offset = change.offset + change.data.size();
    file.pending.push_back(std::move(change));
  }

  // Programs see the change at once, while the disk gets it only when the name's own folder is
  // synced. Removing a name leaves the file in files_, so open descriptors can still write to it.
  void ChangeName(const std::string& name, int file) {
    if (file < 0) {
      visibleNames_.erase(name);
    } else {
      visibleNames_[name] = file;
    }
    pendingNames_[Parent(name)].push_back(NameChange{name, file});
  }

  // Lands bytes only. A new file's name can still be lost until SyncFolder runs on its folder.
  void SyncFile(int id) {
    File& file = files_[static_cast<size_t>(id)];
    file.durable = file.visible;
    file.pending.clear();
  }

  void SyncFolder(const std::string& folder) {
    // Applied in the order made, so the last change to a name wins.
    for (const NameChange& change : pendingNames_[folder]) {
      if (change.file < 0) {
        durableNames_.erase(change.name);
      } else {
        durableNames_[change.name] = change.file;
      }
    }
    pendingNames_.erase(folder);
  }

  void Open(const TracedCall& call, const std::string& base, const std::string& pathArg,
            const std::string& flags) {
    OpenFile open;
    // Where the descriptor leads: strace names the file a symbolic link led
    // to, and otherwise the name itself.
    const std::string name = Resolve(base, StringArgument(pathArg));
    open.path = call.resultPath.rfind('/', 0) == 0 ? call.resultPath : name;
    // Tested before O_DIRECTORY, because here the path names the folder while the descriptor leads
    // to a new file.
    if (HasFlag(flags, "O_TMPFILE")) {
      // A new file of no name, in the folder `name`, until it is linked.
      if (Inside(name)) {
        open.file = static_cast<int>(files_.size());
        open.path.clear();
        files_.push_back(File{});
      }
    } else if (HasFlag(flags, "O_DIRECTORY") ||
        (Inside(open.path) && std::filesystem::is_directory(open.path))) {
      open.folder = true;
    } else if (Inside(open.path)) {
      const auto known = visibleNames_.find(open.path);
      if (known != visibleNames_.end()) {
        open.file = known->second;
      } else if (HasFlag(flags, "O_CREAT")) {
        open.file = static_cast<int>(files_.size());
        files_.push_back(File{});
        ChangeName(open.path, open.file);
      } else {
        Problem("opened " + open.path + ", a file the replay does not know");
      }
      // The truncate is queued like a write, so until a sync a cut may leave either the old bytes
      // or an empty file.
      if (open.file >= 0 && HasFlag(flags, "O_TRUNC")) ChangeBytes(open, Change{true, 0, {}});
    }
    // Recorded even for files outside the tracked folder, so a reused descriptor number never
    // leads to the file it stood for before.
    openFiles_[{call.pid, call.result}] = open;
  }

  OpenFile* FileOf(const TracedCall& call, const std::string& arg) {
    const auto found = openFiles_.find({call.pid, DescriptorArgument(arg).number});
    return found == openFiles_.end() ? nullptr : &found->second;
  }

  // A file of no name given one: linkat of /proc/self/fd/N (or of the
  // descriptor itself, with AT_EMPTY_PATH).
  void Link(const TracedCall& call, const std::string& to) {
    if (!Inside(to)) return;
    const std::string from = StringArgument(call.args.at(1));
    const std::string self = "/proc/self/fd/";
    OpenFile* open = nullptr;
    if (from.rfind(self, 0) == 0) {
      // The number follows the prefix: "/proc/self/fd/7" gives descriptor 7 of the calling
      // process.
      const auto found = openFiles_.find({call.pid, std::stoll(from.substr(self.size()))});
      if (found != openFiles_.end()) open = &found->second;
    } else if (from.empty()) {
      open = FileOf(call, call.args.at(0));
    }
    if (open == nullptr || open->file < 0) {
      Problem("linked " + to + " to a file the replay does not know");
      return;
    }
    const int watched = Watched(to);
    if (watched >= 0) ++result_.replacements[static_cast<size_t>(watched)];
    // From here on, writes through this descriptor count as in-place writes if the new name is
    // watched.
    open->path = to;
    ChangeName(to, open->file);
  }

  void Rename(const std::string& from, const std::string& to) {
    // A rename of a name onto itself changes nothing.
    if ((!Inside(from) && !Inside(to)) || from == to) return;
    const auto known = visibleNames_.find(from);
    if (known == visibleNames_.end()) {
      Problem("renamed " + from + ", a file the replay does not know");
      return;
    }
    // Copied out first, because ChangeName erases the entry that `known` points to.
    const int id = known->second;
    const int watched = Watched(to);
    if (watched >= 0) ++result_.replacements[static_cast<size_t>(watched)];
    // Two separate changes, each queued under its own folder: when the folders differ, syncing one
    // leaves the other name pending.
    ChangeName(from, -1);
    ChangeName(to, id);
  }

  void Step(const TracedCall& call) {
    const std::string& name = call.name;
    const std::vector<std::string>& a = call.args;
    if (name == "write" || name == "writev" || name == "pwrite64" || name == "pwritev" ||
        name == "pwritev2") {
      const long fd = DescriptorArgument(a.at(0)).number;
      OpenFile* open = FileOf(call, a.at(0));
      // Descriptors 1 and 2 count as reports only when they do not lead to a followed file. This
      // comes before the result is looked at, so a failed report is checked as well.
      if ((open == nullptr || open->file < 0) && (fd == 1 || fd == 2)) {
        CheckReported(call);
        return;
      }
      if (call.result <= 0 || open == nullptr || open->file < 0) return;
      if (name != "write" && name != "pwrite64") {
        Problem("a vectored write the replay cannot follow");
        return;
      }
      const size_t at = name == "pwrite64" ? std::stoull(a.at(3)) : open->offset;
      // The result is the number of bytes actually written: a call given 10 bytes that returns 4
      // changes only the first 4.
      Change change{false, at, StringArgument(a.at(1)).substr(0, static_cast<size_t>(call.result))};
      ChangeBytes(*open, std::move(change));
      return;
    }
    if (call.result < 0) return;  // a failed call changes nothing
    if (name == "open") {
      Open(call, cwd_, a.at(0), a.at(1));
    } else if (name == "openat") {
      Open(call, Base(a.at(0)), a.at(1), a.at(2));
    } else if (name == "creat") {
      Open(call, cwd_, a.at(0), "O_WRONLY|O_CREAT|O_TRUNC");
    } else if (name == "close") {
      openFiles_.erase({call.pid, DescriptorArgument(a.at(0)).number});
    } else if (name == "ftruncate") {
      OpenFile* open = FileOf(call, a.at(0));
      if (open != nullptr && open->file >= 0) {
        ChangeBytes(*open, Change{true, std::stoull(a.at(1)), {}});
      }
    } else if (name == "fsync" || name == "fdatasync") {
      OpenFile* open = FileOf(call, a.at(0));
      if (open == nullptr) return;
      // A synced folder lands its names and a synced file its bytes, so replacing a file durably
      // takes both calls.
      if (open->folder) SyncFolder(open->path);
      if (open->file >= 0) SyncFile(open->file);
    } else if (name == "sync" || name == "syncfs") {
      for (size_t id = 0; id < files_.size(); ++id) SyncFile(static_cast<int>(id));
      while (!pendingNames_.empty()) SyncFolder(pendingNames_.begin()->first);
    } else if (name == "rename") {
      Rename(Resolve(cwd_, StringArgument(a.at(0))), Resolve(cwd_, StringArgument(a.at(1))));
    } else if (name == "renameat" || name == "renameat2") {
      Rename(Resolve(Base(a.at(0)), StringArgument(a.at(1))),
             Resolve(Base(a.at(2)), StringArgument(a.at(3))));
    } else if (name == "unlink" || name == "unlinkat") {
      const std::string path = name == "unlink" ? Resolve(cwd_, StringArgument(a.at(0)))
                                                : Resolve(Base(a.at(0)), StringArgument(a.at(1)));
      // Names the replay does not hold, such as folders, are passed over without a problem.
      if (Inside(path) && visibleNames_.count(path) != 0) ChangeName(path, -1);
    } else if (name == "linkat") {
      Link(call, Resolve(Base(a.at(2)), StringArgument(a.at(3))));
    } else if (name == "truncate" || name == "link" || name == "symlink" ||
               name == "symlinkat" || name == "chdir" || name == "fchdir") {
      // Never made by the game today: the replay would have to learn them.
      Problem("a call the replay does not model: " + name);
    }
  }

  std::string cwd_;      // the program's working folder
  std::string tracked_;  // the folder whose files the replay follows
  std::vector<WatchedFile> watched_;
  std::vector<File> files_;
  std::map<std::string, int> visibleNames_;
  std::map<std::string, int> durableNames_;
  std::map<std::string, std::vector<NameChange>> pendingNames_;  // by folder
  std::map<std::pair<long, long long>, OpenFile> openFiles_;
  std::vector<Contents> last_;      // by watched file: what programs see now
  std::vector<Contents> previous_;  // and what they saw before it changed
  std::string line_;
  ReplayResult result_;
};

}  // namespace

// Paths in `before` and `watched` are compared as text with resolved names, so they must be
// absolute and normalised. Each call builds a fresh Replay, so runs share no state.
ReplayResult ReplayPowerCuts(const std::vector<TracedCall>& calls,
                             const std::string& workingFolder, const std::string& tracked,
                             const std::vector<StartingFile>& before,
                             const std::vector<WatchedFile>& watched) {
  return Replay(workingFolder, tracked, before, watched).Run(calls);
}

}  // namespace e2e
