// The Windows data-file writer and reader: CR LF data files, and the steps
// behind the atomic writer.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "files/file_setup.h"
#include "files/save_file.h"
#include "moderation/ban_record.h"
#include "platform/os.h"
#include "startup/game_state.h"
#include "storage/data_files.h"
#include "storage/line_reader.h"
#include "storage/metadata.h"
#include "storage/processes.h"
#include "storage/steps.h"
#include "storage/temporary_file.h"
#include "storage/text_file.h"
#include "storage/win32/properties.h"
#include "storage/win32/seams.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

// Every '\n' is preceded by '\r'.
bool AllLineEndsAreCrLf(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}


// ---------------------------------------------------------------- data files

struct WrittenFile {
  const char* name;
  size_t size;
};

class FreshSetUpTest : public GameTest, public ::testing::WithParamInterface<WrittenFile> {};

TEST_P(FreshSetUpTest, StoresEachNewlineAsCrLf) {
  RunFileSetup();
  const std::string bytes = ReadFile(GetParam().name);
  EXPECT_EQ(bytes.size(), GetParam().size);
  EXPECT_TRUE(AllLineEndsAreCrLf(bytes));
  EXPECT_TRUE(TemporaryFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, FreshSetUpTest,
                         ::testing::Values(WrittenFile{"README.txt", 1491},
                                           WrittenFile{"GameData.config", 102},
                                           WrittenFile{"34fsosc.config", 28}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return "_" + name;
                         });

using CrLfRecordTest = GameTest;

TEST_F(CrLfRecordTest, FreshRecordHasExactBytes) {
  RunFileSetup();
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 0\r\n");
}

TEST_F(CrLfRecordTest, BannedRecordIsReadBack) {
  WriteFile("34fsosc.config", "Banned: True\r\nOffenses: 7\r\nBan Code: HR-2\r\n");
  EXPECT_EQ(LoadOffenseCount(), 7);
  EXPECT_TRUE(CheckBanRecord());
  EXPECT_EQ(gameState.banReason, "Ban Code: HR-2");
  EXPECT_EQ(Output(), "Ban Code: HR-2\n");
}

TEST_F(CrLfRecordTest, WrittenBanRecordRoundTrips) {
  gameState.isBanned = 1;
  gameState.offenseCount = 3;
  ASSERT_TRUE(WriteBanRecord());
  const std::string bytes = ReadFile("34fsosc.config");
  EXPECT_EQ(bytes.compare(0, 27, "Banned: True\r\nOffenses: 3\r\n"), 0) << bytes;
  EXPECT_TRUE(AllLineEndsAreCrLf(bytes));

  gameState = GameState{};
  EXPECT_EQ(LoadOffenseCount(), 3);
  EXPECT_TRUE(CheckBanRecord());
  EXPECT_EQ(gameState.banReason.find('\r'), std::string::npos);
  EXPECT_EQ(gameState.banReason.compare(0, 10, "Ban Code: "), 0);
}

TEST_F(CrLfRecordTest, ReplacingAnExistingFileKeepsOnlyTheNewText) {
  ASSERT_TRUE(ReplaceDataFile("GameData.config", "old\nlonger text\n"));
  ASSERT_TRUE(ReplaceDataFile("GameData.config", "new\n"));
  EXPECT_EQ(ReadFile("GameData.config"), "new\r\n");
  EXPECT_TRUE(TemporaryFiles().empty());
}

// The reader shares the file every way: while a turn's scan holds the
// record, a writer can still open it, and it can even be deleted.
TEST_F(CrLfRecordTest, HeldRecordCanStillBeWrittenAndDeleted) {
  WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 2\r\n");
  LineReader reader("34fsosc.config");
  ASSERT_TRUE(reader.IsOpen());
  HANDLE writer = CreateFileW(L"34fsosc.config", GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_TRUE(DeleteFileW(L"34fsosc.config")) << GetLastError();
  std::string_view line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "Banned: False");
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "Offenses: 2");
  EXPECT_FALSE(reader.Next(line));
}

// Only a file on disk is read: not a folder, not a device.
TEST_F(CrLfRecordTest, FolderOrDeviceDoesNotOpen) {
  fs::create_directory("folder");
  EXPECT_FALSE(storage::TextFile("folder").IsOpen());
  EXPECT_FALSE(storage::TextFile("NUL").IsOpen());
  EXPECT_FALSE(storage::TextFile("CONIN$").IsOpen());
  EXPECT_FALSE(storage::TextFile("missing.txt").IsOpen());
}

// Text mode: each "\r\n" comes back as "\n", a lone '\r' stays, also where a
// line ending straddles two reads.
TEST_F(CrLfRecordTest, TextModeAcrossReads) {
  std::string bytes;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    bytes += "ab\rc\r\n";
    expected += "ab\rc\n";
  }
  WriteFile("text.txt", bytes);
  storage::TextFile file("text.txt");
  ASSERT_TRUE(file.IsOpen());
  std::string read;
  char buffer[7];
  for (size_t n; (n = file.Read(buffer, sizeof buffer)) > 0;) read.append(buffer, n);
  EXPECT_TRUE(read == expected) << read.size() << " " << expected.size();
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
}

// The reader reads the handle itself and makes the text as the C runtime's
// text mode does: each case read with buffers of the given size.
struct TextModeCase {
  const char* name;
  std::string bytes;
  size_t buffer;
  std::string text;
};

void PrintTo(const TextModeCase& c, std::ostream* os) { *os << c.name; }

class TextModeTest : public GameTest, public ::testing::WithParamInterface<TextModeCase> {};

std::string ReadAllText(const char* name, size_t buffer) {
  storage::TextFile file(name);
  std::string text;
  if (!file.IsOpen()) return "<not open>";
  std::string chunk(buffer, '\0');
  for (size_t n; (n = file.Read(&chunk[0], buffer)) > 0;) {
    if (n > buffer) return "<read past the buffer>";
    text.append(chunk, 0, n);
    if (text.size() > 1000000) return "<reads without end>";
  }
  // Once ended, it stays ended.
  if (file.Read(&chunk[0], buffer) != 0) return text + "<read after the end>";
  return text;
}

// The same bytes through the C runtime's own text mode, as fopen "r" reads.
std::string ReadThroughCRuntime(const char* name) {
  std::FILE* file = std::fopen(name, "r");
  if (file == nullptr) return "<not open>";
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  return text;
}

TEST_P(TextModeTest, ReadsAsTheCRuntimeTextModeDoes) {
  const TextModeCase& c = GetParam();
  WriteFile("text.txt", c.bytes);
  EXPECT_EQ(ReadAllText("text.txt", c.buffer), c.text);
  EXPECT_EQ(ReadThroughCRuntime("text.txt"), c.text) << "the case itself is not text mode";
}

const std::string kFullBuffer(8191, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TextModeTest,
    ::testing::Values(
        TextModeCase{"Empty", "", 8192, ""},
        TextModeCase{"CrLf", "Banned: False\r\nOffenses: 0\r\n", 8192, "Banned: False\nOffenses: 0\n"},
        TextModeCase{"CrLfStraddlingTwoReads", "ab\r\ncd\r\n", 3, "ab\ncd\n"},
        TextModeCase{"CrLfStraddlingTheRecordBuffer", kFullBuffer + "\r\nBanned: True\r\n", 8192,
                     kFullBuffer + "\nBanned: True\n"},
        TextModeCase{"CrLfInABufferOfOneByte", "a\r\nb\rc\r", 1, "a\nb\rc\r"},
        TextModeCase{"LoneCr", "a\rb", 8192, "a\rb"},
        TextModeCase{"LoneCrEndingAFullRead", "ab\rcd", 3, "ab\rcd"},
        TextModeCase{"LoneCrAtTheEnd", "ab\r", 8192, "ab\r"},
        TextModeCase{"CrCrLf", "a\r\r\nb", 8192, "a\r\nb"},
        TextModeCase{"CtrlZMidFile", "Banned: False\r\n\x1a" "Banned: True\r\n", 8192,
                     "Banned: False\n"},
        TextModeCase{"CtrlZInALaterRead", "abcdef\x1aghi", 4, "abcdef"},
        TextModeCase{"CtrlZAfterCr", "a\r\x1a\nb", 8192, "a\r"},
        TextModeCase{"CtrlZFirst", "\x1a" "abc", 8192, ""},
        TextModeCase{"ExactlyOneBuffer", "abcdefgh", 8, "abcdefgh"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every mixture of the bytes that matter, at buffer sizes that cut them
// anywhere: the reader and the C runtime agree.
TEST_F(CrLfRecordTest, AgreesWithTheCRuntimeOnMixedBytes) {
  const char alphabet[] = {'a', '\r', '\n', '\x1a'};
  uint32_t state = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const size_t length = 1 + round % 40;
    for (size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      // Ctrl-Z rarely, so that most files run on past their first bytes.
      const uint32_t pick = (state >> 16) % 16;
      bytes += alphabet[pick < 6 ? 0 : pick < 11 ? 1 : pick < 15 ? 2 : 3];
    }
    WriteFile("mixed.txt", bytes);
    const std::string expected = ReadThroughCRuntime("mixed.txt");
    for (size_t buffer : {1, 2, 3, 5, 64}) {
      EXPECT_EQ(ReadAllText("mixed.txt", buffer), expected)
          << "round " << round << ", buffer " << buffer;
    }
  }
}

using PlatformFileTest = GameTest;

// ------------------------------------------------------------ file operations

// A new file of the name itself, made, written and flushed as the writer
// makes its temporaries: what the steps came to. Once they are done, `made`
// looks at the file, closed, before the writer removes it.
storage::WriteResult WriteNew(const std::string& path, const std::string& bytes,
                              const std::function<void()>& made = [] {}) {
  const storage::FileAtName at = storage::InspectName(path);
  storage::TemporaryFile file(at);
  storage::WriteOutcome outcome = file.Create(at.leaf);
  if (outcome.result == storage::WriteResult::Done) outcome = file.Write(bytes);
  if (outcome.result == storage::WriteResult::Done) outcome = file.Flush();
  if (outcome.result == storage::WriteResult::Done) {
    file.Close();
    made();
  }
  return outcome.result;
}

// A new file beside `at`, named `temporary`, holding `bytes`, put in its
// place.
storage::WriteResult PutNewFileInPlace(const std::string& temporary, const std::string& bytes,
                                  const std::string& name) {
  const storage::FileAtName at = storage::InspectName(name);
  storage::TemporaryFile file(at);
  EXPECT_EQ(file.Create(temporary).result, storage::WriteResult::Done);
  EXPECT_EQ(file.Write(bytes).result, storage::WriteResult::Done);
  return file.PutInPlace().result;
}

TEST_F(PlatformFileTest, WriteNewFileStoresTheBytesUnchanged) {
  ASSERT_EQ(WriteNew("new.txt", std::string("a\r\nb\n\0c", 7),
                     [] { EXPECT_EQ(ReadFile("new.txt"), std::string("a\r\nb\n\0c", 7)); }),
            storage::WriteResult::Done);
}

TEST_F(PlatformFileTest, WriteNewFileNeverTouchesAnExistingEntry) {
  WriteFile("taken.txt", "old");
  fs::create_directory("taken-folder");
  EXPECT_EQ(WriteNew("taken.txt", "new"), storage::WriteResult::NameTaken);
  EXPECT_EQ(WriteNew("taken-folder", "new"), storage::WriteResult::NameTaken);
  EXPECT_EQ(ReadFile("taken.txt"), "old");
  EXPECT_TRUE(fs::is_directory("taken-folder"));
}

TEST_F(PlatformFileTest, WriteNewFileInAMissingFolderLeavesNothing) {
  EXPECT_EQ(WriteNew("absent-folder\\new.txt", "x"), storage::WriteResult::Failed);
  EXPECT_FALSE(Exists("absent-folder"));
}

TEST_F(PlatformFileTest, PutInPlaceReplacesTheOldFile) {
  WriteFile("target.txt", "old contents");
  ASSERT_EQ(PutNewFileInPlace("target.txt.new", "new", "target.txt"), storage::WriteResult::Done);
  EXPECT_EQ(ReadFile("target.txt"), "new");
  EXPECT_FALSE(Exists("target.txt.new"));
  // The new file gone before the move: the writer may make it once more.
  const storage::FileAtName at = storage::InspectName("target.txt");
  storage::TemporaryFile file(at);
  ASSERT_EQ(file.Create("target.txt.new").result, storage::WriteResult::Done);
  file.Close();
  ASSERT_TRUE(storage::RemoveFile("target.txt.new"));
  EXPECT_EQ(file.PutInPlace().result, storage::WriteResult::Vanished);
  EXPECT_EQ(ReadFile("target.txt"), "new");
}

TEST_F(PlatformFileTest, InspectNameTellsWhatIsThere) {
  WriteFile("plain.txt", "x");
  WriteFile("locked.txt", "x");
  ASSERT_TRUE(SetFileAttributesW(L"locked.txt", FILE_ATTRIBUTE_READONLY));
  fs::create_directory("folder");
  EXPECT_EQ(storage::InspectName("plain.txt").kind, storage::FileAtName::Kind::WritableFile);
  EXPECT_EQ(storage::InspectName("locked.txt").kind, storage::FileAtName::Kind::ReadOnlyFile);
  EXPECT_EQ(storage::InspectName("folder").kind, storage::FileAtName::Kind::Directory);
  EXPECT_EQ(storage::InspectName("absent.txt").kind, storage::FileAtName::Kind::Missing);
  SetFileAttributesW(L"locked.txt", FILE_ATTRIBUTE_NORMAL);
}

// The file's identity on its volume: another after a replacement, the same
// after a write in place.
unsigned long long FileIndex(const wchar_t* name) {
  HANDLE file = CreateFileW(name, FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  EXPECT_TRUE(known) << GetLastError();
  return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// As on Windows, whose security descriptors show everything of who may do
// what with a file: there a file is replaced. Under wine, whose access list
// shows only part of a Linux file's mode, owner and group, none is.
class AsOnWindowsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    storage::descriptorShowsEverything = [] { return true; };
  }
  void TearDown() override {
    storage::descriptorShowsEverything = shownByTheSystem_;
    GameTest::TearDown();
  }

 private:
  const storage::SystemQuestion shownByTheSystem_ = storage::descriptorShowsEverything;
};

TEST_F(AsOnWindowsTest, InspectNameTellsWhatAReplacementMustKeep) {
  WriteFile("plain.txt", "x");
  WriteFile("hidden.txt", "x");
  ASSERT_TRUE(SetFileAttributesW(L"hidden.txt", FILE_ATTRIBUTE_HIDDEN));
  WriteFile("linked.txt", "x");
  ASSERT_TRUE(CreateHardLinkW(L"other-name.txt", L"linked.txt", nullptr)) << GetLastError();

  const storage::FileAtName plain = storage::InspectName("plain.txt");
  EXPECT_EQ(plain.kind, storage::FileAtName::Kind::WritableFile);
  EXPECT_EQ(plain.path, "plain.txt");
  EXPECT_TRUE(plain.facts.known) << plain.facts.error;
  EXPECT_EQ(plain.facts.hardLinks, 1u);
  EXPECT_TRUE(storage::AnyNewFileCouldReplace(plain.facts));
  const storage::FileAtName hidden = storage::InspectName("hidden.txt");
  EXPECT_TRUE(storage::AnyNewFileCouldReplace(hidden.facts));
  EXPECT_NE(hidden.facts.properties->attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  const storage::FileAtName linked = storage::InspectName("linked.txt");
  EXPECT_EQ(linked.kind, storage::FileAtName::Kind::WritableFile);
  EXPECT_EQ(linked.facts.hardLinks, 2u);
  EXPECT_FALSE(storage::AnyNewFileCouldReplace(linked.facts));
}

// Hidden and system files are still replaced whole, and the new file has
// the old one's attributes.
class AttributeCarryTest : public AsOnWindowsTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(AttributeCarryTest, ReplacementKeepsTheAttributes) {
  WriteFile("GameData.config", "old save\r\n");
  ASSERT_TRUE(SetFileAttributesW(L"GameData.config", GetParam()));
  const unsigned long long before = FileIndex(L"GameData.config");
  ASSERT_TRUE(ReplaceDataFile("GameData.config", "new\n"));
  EXPECT_EQ(ReadFile("GameData.config"), "new\r\n");
  const DWORD after = GetFileAttributesW(L"GameData.config");
  EXPECT_EQ(after & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), GetParam()) << after;
  EXPECT_NE(FileIndex(L"GameData.config"), before) << "written in place, not replaced";
  EXPECT_TRUE(TemporaryFiles().empty());
  SetFileAttributesW(L"GameData.config", FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Attributes, AttributeCarryTest,
                         ::testing::Values(FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                         [](const auto& info) {
                           const DWORD set = info.param;
                           return std::string((set & FILE_ATTRIBUTE_HIDDEN) ? "Hidden" : "") +
                                  ((set & FILE_ATTRIBUTE_SYSTEM) ? "System" : "");
                         });

// A rename over one name would leave the other with the old bytes.
TEST_F(PlatformFileTest, HardLinkedDataFileIsWrittenThroughBothNames) {
  WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 1\r\n");
  ASSERT_TRUE(CreateHardLinkW(L"record-copy.config", L"34fsosc.config", nullptr)) << GetLastError();
  const unsigned long long before = FileIndex(L"34fsosc.config");
  gameState.offenseCount = 2;
  ASSERT_TRUE(WriteBanRecord());
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 2\r\n");
  EXPECT_EQ(ReadFile("record-copy.config"), "Banned: False\r\nOffenses: 2\r\n");
  EXPECT_EQ(FileIndex(L"34fsosc.config"), before);
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(PlatformFileTest, ReadOnlyDataFileIsKept) {
  WriteFile("GameData.config", "old save\r\n");
  ASSERT_TRUE(SetFileAttributesW(L"GameData.config", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(ReplaceDataFile("GameData.config", "new\n"));
  SetFileAttributesW(L"GameData.config", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFile("GameData.config"), "old save\r\n");
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(PlatformFileTest, ProcessIdsOfThisAndOfNoProcess) {
  EXPECT_EQ(storage::CurrentProcessId(), GetCurrentProcessId());
  EXPECT_TRUE(storage::ProcessMayBeAlive(storage::CurrentProcessId()));
  EXPECT_FALSE(storage::ProcessMayBeAlive(2147483646));
}

// ----------------------------------------- data files held open by others

// How other programs hold a data file open for reading: the C library's
// own "r" (which shares reading and writing), and a reader that shares
// deleting as well.
enum class Holder { CRuntime, ShareAll };

class HeldOpen {
 public:
  HeldOpen(const wchar_t* name, Holder how) {
    if (how == Holder::CRuntime) {
      file_ = _wfopen(name, L"r");
    } else {
      handle_ = CreateFileW(name, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  ~HeldOpen() {
    if (file_ != nullptr) std::fclose(file_);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool Held() const { return file_ != nullptr || handle_ != INVALID_HANDLE_VALUE; }

 private:
  std::FILE* file_ = nullptr;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class HeldFileTest : public GameTest, public ::testing::WithParamInterface<Holder> {};

// The replacement is refused while the file is held; after a short wait it
// is written in place, while still held, as a plain write would be.
TEST_P(HeldFileTest, WriteLandsWhileAnotherProgramReadsTheFile) {
  WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 1\r\n");
  HeldOpen reader(L"34fsosc.config", GetParam());
  ASSERT_TRUE(reader.Held());
  gameState.offenseCount = 2;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WriteBanRecord());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 2\r\n");
  EXPECT_LT(took, std::chrono::milliseconds(900));
  EXPECT_TRUE(TemporaryFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Readers, HeldFileTest, ::testing::Values(Holder::CRuntime, Holder::ShareAll),
                         [](const auto& info) {
                           return std::string(info.param == Holder::CRuntime ? "CRuntime" : "ShareAll");
                         });

// A longer file written in place over a shorter one and back: nothing of
// the old content is left at the end.
TEST_F(PlatformFileTest, WriteInPlaceTruncates) {
  WriteFile("GameData.config", std::string(500, 'x'));
  ASSERT_EQ(storage::WriteInPlace(storage::InspectName("GameData.config"), "short\r\n").result,
            storage::WriteResult::Done);
  EXPECT_EQ(ReadFile("GameData.config"), "short\r\n");
  // As a plain write: a file not there yet is made.
  EXPECT_EQ(storage::WriteInPlace(storage::InspectName("absent.config"), "x").result,
            storage::WriteResult::Done);
  EXPECT_EQ(ReadFile("absent.config"), "x");
  fs::create_directory("folder.config");
  const storage::WriteOutcome folder =
      storage::WriteInPlace(storage::InspectName("folder.config"), "x");
  EXPECT_NE(folder.result, storage::WriteResult::Done);
  EXPECT_NE(folder.error, 0);
}

TEST_F(PlatformFileTest, RemoveFileIsDoneWhenNothingIsLeft) {
  WriteFile("gone.txt", "x");
  EXPECT_TRUE(storage::RemoveFile("gone.txt"));
  EXPECT_FALSE(Exists("gone.txt"));
  EXPECT_TRUE(storage::RemoveFile("gone.txt"));
  EXPECT_TRUE(storage::RemoveFile("absent-folder\\gone.txt"));
}

TEST_F(PlatformFileTest, NarrowPathsAreUtf8) {
  const std::string name = "na\xc3\xafve \xe2\x82\xac.txt";  // "naïve €.txt"
  ASSERT_EQ(WriteNew(name, "x",
                     [&] {
                       EXPECT_TRUE(fs::exists(fs::path(L"na\u00efve \u20ac.txt")));
                       EXPECT_EQ(os::ProbePath(name), os::PathState::Present);
                       ASSERT_TRUE(storage::RemoveFile(name));
                     }),
            storage::WriteResult::Done);
  ASSERT_EQ(PutNewFileInPlace(name, "x", "plain.txt"), storage::WriteResult::Done);
  EXPECT_EQ(ReadFile("plain.txt"), "x");
  EXPECT_FALSE(fs::exists(fs::path(L"na\u00efve \u20ac.txt")));
}

TEST_F(PlatformFileTest, InvalidUtf8NamesFailCleanly) {
  const std::string name = "bad\xff.txt";
  EXPECT_EQ(WriteNew(name, "x"), storage::WriteResult::Failed);
  EXPECT_EQ(os::ProbePath(name), os::PathState::Unknown);
  EXPECT_FALSE(storage::RemoveFile(name));
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

// ---- The move meets a sharing violation -------------------------------------

// So many moves fail as Windows fails them while another program holds the
// file open without sharing its deletion; wine answers access denied there,
// and a byte-range lock gives a lock violation (`heldError`).
int sharingViolationsLeft = 0;
DWORD heldError = ERROR_SHARING_VIOLATION;

BOOL WINAPI MoveMeetingSharingViolations(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (sharingViolationsLeft > 0) {
    --sharingViolationsLeft;
    SetLastError(heldError);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}

// The same for the open of a write in place.
int inPlaceViolationsLeft = 0;

HANDLE WINAPI OpenMeetingSharingViolations(LPCWSTR name, DWORD access, DWORD share,
                                           LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                           DWORD flags, HANDLE like) {
  if (inPlaceViolationsLeft > 0) {
    --inPlaceViolationsLeft;
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, access, share, security, disposition, flags, like);
}

class SharingViolationTest : public AsOnWindowsTest {
 protected:
  void SetUp() override {
    AsOnWindowsTest::SetUp();
    storage::moveForReplacement = MoveMeetingSharingViolations;
    storage::openInPlace = OpenMeetingSharingViolations;
  }
  void TearDown() override {
    storage::moveForReplacement = MoveFileExW;
    storage::openInPlace = CreateFileW;
    sharingViolationsLeft = 0;
    inPlaceViolationsLeft = 0;
    heldError = ERROR_SHARING_VIOLATION;
    AsOnWindowsTest::TearDown();
  }
};

// A few violations are waited out: the file is replaced.
TEST_F(SharingViolationTest, ShortOneIsWaitedOutAndTheFileReplaced) {
  WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 1\r\n");
  const unsigned long long before = FileIndex(L"34fsosc.config");
  sharingViolationsLeft = 3;
  gameState.offenseCount = 2;
  EXPECT_TRUE(WriteBanRecord());
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 2\r\n");
  EXPECT_NE(FileIndex(L"34fsosc.config"), before);
  EXPECT_EQ(sharingViolationsLeft, 0);
  EXPECT_TRUE(TemporaryFiles().empty());
}

// One that lasts: after a short wait the file is written in place, as a
// plain write would write it, and the new file is gone.
TEST_F(SharingViolationTest, LastingOneEndsInAWriteInPlace) {
  WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 1\r\n");
  const unsigned long long before = FileIndex(L"34fsosc.config");
  sharingViolationsLeft = 1000;
  gameState.offenseCount = 2;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WriteBanRecord());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 2\r\n");
  EXPECT_EQ(FileIndex(L"34fsosc.config"), before);
  EXPECT_TRUE(TemporaryFiles().empty());
}

// Access denied and a lock violation mean the same as a sharing violation:
// another program has the file, and the write goes in place.
TEST_F(SharingViolationTest, EveryAnswerOfAHeldFileEndsInAWriteInPlace) {
  for (const DWORD error : {ERROR_ACCESS_DENIED, ERROR_LOCK_VIOLATION}) {
    WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 1\r\n");
    const unsigned long long before = FileIndex(L"34fsosc.config");
    heldError = error;
    sharingViolationsLeft = 1000;
    gameState.offenseCount = 2;
    EXPECT_TRUE(WriteBanRecord()) << error;
    EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 2\r\n") << error;
    EXPECT_EQ(FileIndex(L"34fsosc.config"), before) << error;
    EXPECT_LT(sharingViolationsLeft, 1000) << "no move was tried";
    EXPECT_TRUE(TemporaryFiles().empty()) << error;
  }
}

// Where no file is replaced (under wine), the write in place waits out a
// program that holds the file as the move does: a few violations, and the
// file is written; one that lasts, and the write gives up after as short a
// wait, leaving the old bytes.
TEST_F(SharingViolationTest, WriteInPlaceWaitsOutAShortOne) {
  storage::descriptorShowsEverything = [] { return false; };
  WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 1\r\n");
  const unsigned long long before = FileIndex(L"34fsosc.config");
  inPlaceViolationsLeft = 3;
  gameState.offenseCount = 2;
  EXPECT_TRUE(WriteBanRecord());
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 2\r\n");
  EXPECT_EQ(FileIndex(L"34fsosc.config"), before);
  EXPECT_EQ(inPlaceViolationsLeft, 0);
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(SharingViolationTest, WriteInPlaceGivesUpOnALastingOne) {
  storage::descriptorShowsEverything = [] { return false; };
  WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 1\r\n");
  inPlaceViolationsLeft = 1000;
  const auto started = std::chrono::steady_clock::now();
  const storage::WriteOutcome outcome =
      storage::WriteInPlace(storage::InspectName("34fsosc.config"), "x");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(outcome.result, storage::WriteResult::Failed);
  EXPECT_EQ(outcome.error, ERROR_SHARING_VIOLATION);
  EXPECT_GT(inPlaceViolationsLeft, 980) << "tried without end";
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 1\r\n");
}

// ---- The disk has no room for a new file ------------------------------------

// How many new files the writer asked for on a disk that has no room left:
// each creation fails as Windows fails it there.
int fullDiskCreations = 0;

HANDLE WINAPI CreateOnAFullDisk(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                HANDLE) {
  ++fullDiskCreations;
  SetLastError(ERROR_DISK_FULL);
  return INVALID_HANDLE_VALUE;
}

// A full disk may still take the bytes in the old file's own room, as a
// plain write would put them there: the write goes in place, a file not
// there yet is created at its own name, and nothing is left beside them.
class FullDiskTest : public AsOnWindowsTest {
 protected:
  void SetUp() override {
    AsOnWindowsTest::SetUp();
    fullDiskCreations = 0;
    storage::createForReplacement = CreateOnAFullDisk;
  }
  void TearDown() override {
    storage::createForReplacement = CreateFileW;
    AsOnWindowsTest::TearDown();
  }
};

TEST_F(FullDiskTest, FileThereIsWrittenInPlace) {
  WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 1\r\n");
  const unsigned long long before = FileIndex(L"34fsosc.config");
  ASSERT_TRUE(storage::InspectName("34fsosc.config").replaceable);
  gameState.offenseCount = 2;
  EXPECT_TRUE(WriteBanRecord());
  EXPECT_GT(fullDiskCreations, 0) << "no new file was asked for";
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 2\r\n");
  EXPECT_EQ(FileIndex(L"34fsosc.config"), before);
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(FullDiskTest, FileNotThereYetIsCreatedAtItsName) {
  ASSERT_TRUE(storage::InspectName("GameData.config").replaceable);
  EXPECT_TRUE(ReplaceDataFile("GameData.config", "new\n"));
  EXPECT_GT(fullDiskCreations, 0) << "no new file was asked for";
  EXPECT_EQ(ReadFile("GameData.config"), "new\r\n");
  EXPECT_TRUE(TemporaryFiles().empty());
}

// ---- A folder at the new file's name ----------------------------------------

// The first new file asked for meets a folder that another program has just
// made at its name, which Windows refuses with access denied (wine with
// "already exists"); every later one is made.
std::wstring strayFolder;

HANDLE WINAPI CreateBesideAStrayFolder(LPCWSTR name, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                       DWORD flags, HANDLE like) {
  if (strayFolder.empty()) {
    strayFolder = name;
    CreateDirectoryW(name, nullptr);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, access, share, security, disposition, flags, like);
}

class StrayFolderTest : public AsOnWindowsTest {
 protected:
  void SetUp() override {
    AsOnWindowsTest::SetUp();
    strayFolder.clear();
    storage::createForReplacement = CreateBesideAStrayFolder;
  }
  void TearDown() override {
    storage::createForReplacement = CreateFileW;
    AsOnWindowsTest::TearDown();
  }
};

// Stepped past, as any entry at a temporary name is, and the file replaced.
TEST_F(StrayFolderTest, IsSteppedPastAndTheFileReplaced) {
  WriteFile("34fsosc.config", "Banned: False\r\nOffenses: 1\r\n");
  const unsigned long long before = FileIndex(L"34fsosc.config");
  gameState.offenseCount = 2;
  EXPECT_TRUE(WriteBanRecord());
  ASSERT_FALSE(strayFolder.empty()) << "no new file was asked for";
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\r\nOffenses: 2\r\n");
  EXPECT_NE(FileIndex(L"34fsosc.config"), before);
  EXPECT_TRUE(fs::is_directory(fs::path(strayFolder)));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{fs::path(strayFolder).filename().u8string()});
}

// ---- Where the access list does not show everything -------------------------

// Under wine (the system's own answer), a file that is there is written in
// place, as a plain write would write it: wine would give a new file a mode
// of its own mapping. One not there yet is created at its own name.
TEST_F(PlatformFileTest, UnderWineAFileThereIsWrittenInPlace) {
  ASSERT_FALSE(storage::descriptorShowsEverything()) << "these tests run under wine";
  WriteFile("GameData.config", "old save, longer than the new one\r\n");
  const unsigned long long before = FileIndex(L"GameData.config");
  const storage::FileAtName found = storage::InspectName("GameData.config");
  EXPECT_EQ(found.kind, storage::FileAtName::Kind::WritableFile);
  EXPECT_FALSE(found.replaceable);
  EXPECT_TRUE(storage::InspectName("absent.config").replaceable);
  ASSERT_TRUE(ReplaceDataFile("GameData.config", "new\n"));
  EXPECT_EQ(ReadFile("GameData.config"), "new\r\n");
  EXPECT_EQ(FileIndex(L"GameData.config"), before);
  ASSERT_TRUE(ReplaceDataFile("README.txt", "notes\n"));
  EXPECT_EQ(ReadFile("README.txt"), "notes\r\n");
  EXPECT_TRUE(TemporaryFiles().empty());
}

// ---- What Windows keeps of a file's security, shown through the seams -------

// Wine gives a file no other owner, keeps no group given to it nor the
// protection of its access list, and lists no named streams: the tests
// show the writer what Windows would show, through the descriptor's reads,
// and keep what the writer gives the new file.
struct SecurityScene {
  // What the old file shows besides what wine shows: another owner or
  // group, a protected access list, a named stream.
  std::vector<BYTE> oldOwner;
  std::vector<BYTE> oldGroup;
  bool oldProtected = false;
  bool oldStream = false;
  // What the writer gave the new file.
  std::vector<BYTE> givenGroup;
  bool givenAccessList = false;
  bool givenProtected = false;
  // Whether another program tried, and managed, to open the new file for
  // reading while it was being written.
  bool triedToOpenTheNewFile = false;
  bool openedTheNewFile = false;
};
SecurityScene scene;

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size)) << GetLastError();
  sid.resize(size);
  return sid;
}

std::wstring NameOf(HANDLE file) {
  std::wstring name(1024, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(file, &name[0], static_cast<DWORD>(name.size()), 0);
  name.resize(n < name.size() ? n : 0);
  return name;
}

bool IsTemporary(const std::wstring& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, L".tmp") == 0;
}

// `real` as read, with its owner, group and protection replaced where
// given, as one self-relative descriptor of LocalAlloc's (the caller frees
// it, as it frees one the system gives).
DWORD Shown(PSECURITY_DESCRIPTOR real, const std::vector<BYTE>& owner,
            const std::vector<BYTE>& group, bool protectedList, PSID* ownerOut, PSID* groupOut,
            PACL* daclOut, PSECURITY_DESCRIPTOR* whole) {
  PSID realOwner = nullptr;
  PSID realGroup = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  GetSecurityDescriptorOwner(real, &realOwner, &defaulted);
  GetSecurityDescriptorGroup(real, &realGroup, &defaulted);
  GetSecurityDescriptorDacl(real, &present, &dacl, &defaulted);
  SECURITY_DESCRIPTOR absolute;
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&absolute,
                             owner.empty() ? realOwner : const_cast<BYTE*>(owner.data()), FALSE);
  SetSecurityDescriptorGroup(&absolute,
                             group.empty() ? realGroup : const_cast<BYTE*>(group.data()), FALSE);
  SetSecurityDescriptorDacl(&absolute, present, dacl, FALSE);
  SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED,
                               protectedList ? SE_DACL_PROTECTED : 0);
  DWORD size = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  PSECURITY_DESCRIPTOR out = LocalAlloc(LMEM_FIXED, size);
  const bool made = out != nullptr && MakeSelfRelativeSD(&absolute, out, &size);
  LocalFree(real);
  if (!made) {
    if (out != nullptr) LocalFree(out);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (ownerOut != nullptr) GetSecurityDescriptorOwner(out, ownerOut, &defaulted);
  if (groupOut != nullptr) GetSecurityDescriptorGroup(out, groupOut, &defaulted);
  if (daclOut != nullptr) GetSecurityDescriptorDacl(out, &present, daclOut, &defaulted);
  *whole = out;
  return ERROR_SUCCESS;
}

// The old file, read by name.
DWORD WINAPI ReadOldFilesDescriptor(LPCWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                    PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                    PSECURITY_DESCRIPTOR* whole) {
  PSECURITY_DESCRIPTOR real = nullptr;
  const DWORD read =
      GetNamedSecurityInfoW(name, type, what, nullptr, nullptr, nullptr, nullptr, &real);
  if (read != ERROR_SUCCESS) return read;
  if (sacl != nullptr) *sacl = nullptr;
  return Shown(real, scene.oldOwner, scene.oldGroup, scene.oldProtected, owner, group, dacl, whole);
}

// The new file, read by its handle while it is being written: what the
// writer gave it, and whether another program could open it meanwhile.
DWORD WINAPI ReadNewFilesDescriptor(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                    PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                    PSECURITY_DESCRIPTOR* whole) {
  const std::wstring name = NameOf(file);
  if (!name.empty()) {
    scene.triedToOpenTheNewFile = true;
    HANDLE other = CreateFileW(name.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other != INVALID_HANDLE_VALUE) {
      scene.openedTheNewFile = true;
      CloseHandle(other);
    }
  }
  PSECURITY_DESCRIPTOR real = nullptr;
  const DWORD read = GetSecurityInfo(file, type, what, nullptr, nullptr, nullptr, nullptr, &real);
  if (read != ERROR_SUCCESS) return read;
  if (sacl != nullptr) *sacl = nullptr;
  return Shown(real, {}, scene.givenGroup, scene.givenAccessList && scene.givenProtected, owner,
               group, dacl, whole);
}

DWORD WINAPI KeepWhatTheNewFileIsGiven(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                       PSID owner, PSID group, PACL dacl, PACL sacl) {
  if ((what & GROUP_SECURITY_INFORMATION) != 0 && group != nullptr) {
    const BYTE* bytes = static_cast<const BYTE*>(group);
    scene.givenGroup.assign(bytes, bytes + GetLengthSid(group));
  }
  if ((what & DACL_SECURITY_INFORMATION) != 0) {
    scene.givenAccessList = true;
    scene.givenProtected = (what & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
  }
  return SetSecurityInfo(file, type, what, owner, group, dacl, sacl);
}

// The old file's streams: its data and, where the scene says so, a
// download's Zone.Identifier.
BOOL WINAPI ListStreams(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID into, DWORD size) {
  if (what != FileStreamInfo || !scene.oldStream || IsTemporary(NameOf(file))) {
    return GetFileInformationByHandleEx(file, what, into, size);
  }
  const std::wstring names[] = {L"::$DATA", L":Zone.Identifier:$DATA"};
  BYTE* at = static_cast<BYTE*>(into);
  std::memset(into, 0, size);
  for (size_t i = 0; i < 2; ++i) {
    FILE_STREAM_INFO* stream = reinterpret_cast<FILE_STREAM_INFO*>(at);
    const DWORD bytes = static_cast<DWORD>(names[i].size() * sizeof(WCHAR));
    stream->StreamNameLength = bytes;
    std::memcpy(stream->StreamName, names[i].data(), bytes);
    const DWORD entry = (sizeof(FILE_STREAM_INFO) + bytes + 7) & ~7u;
    stream->NextEntryOffset = i == 0 ? entry : 0;
    at += entry;
  }
  return TRUE;
}

class SecuritySeamTest : public AsOnWindowsTest {
 protected:
  void SetUp() override {
    AsOnWindowsTest::SetUp();
    scene = SecurityScene{};
    storage::readNamedDescriptor = ReadOldFilesDescriptor;
    storage::readOpenDescriptor = ReadNewFilesDescriptor;
    storage::writeOpenDescriptor = KeepWhatTheNewFileIsGiven;
    storage::queryFileInformation = ListStreams;
  }
  void TearDown() override {
    storage::readNamedDescriptor = GetNamedSecurityInfoW;
    storage::readOpenDescriptor = GetSecurityInfo;
    storage::writeOpenDescriptor = SetSecurityInfo;
    storage::queryFileInformation = GetFileInformationByHandleEx;
    AsOnWindowsTest::TearDown();
  }

  // Saves over an old save; whether the save was replaced (a new file
  // index) rather than written in place.
  bool SaveReplaces() {
    WriteFile("GameData.config", "old save\r\n");
    const unsigned long long before = FileIndex(L"GameData.config");
    EXPECT_TRUE(ReplaceDataFile("GameData.config", "new save\n"));
    EXPECT_EQ(ReadFile("GameData.config"), "new save\r\n");
    EXPECT_TRUE(TemporaryFiles().empty());
    return FileIndex(L"GameData.config") != before;
  }
};

// No other program can open the new file while it is written and given
// the old one's security.
TEST_F(SecuritySeamTest, NewFileIsSharedWithNoOneWhileItIsWritten) {
  EXPECT_TRUE(SaveReplaces());
  EXPECT_TRUE(scene.triedToOpenTheNewFile);
  EXPECT_FALSE(scene.openedTheNewFile);
}

// A save shows what Windows would show of it: one thing each row.
struct SecurityCase {
  const char* label;
  void (*set)(SecurityScene&);
  bool replaced;
};
void PrintTo(const SecurityCase& c, std::ostream* os) { *os << c.label; }

class SecurityCaseTest : public SecuritySeamTest,
                         public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(SecurityCaseTest, ReplacedOnlyWhereTheNewFileIsGivenEverything) {
  GetParam().set(scene);
  EXPECT_EQ(SaveReplaces(), GetParam().replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SecurityCaseTest,
    ::testing::Values(
        SecurityCase{"AsANewFileIs", [](SecurityScene&) {}, true},
        // Only a privilege few players hold gives a file another owner.
        SecurityCase{"AnotherOwner",
                     [](SecurityScene& s) { s.oldOwner = WellKnownSid(WinLocalServiceSid); },
                     false},
        // The group is given to the new file.
        SecurityCase{"AnotherGroup",
                     [](SecurityScene& s) { s.oldGroup = WellKnownSid(WinBuiltinGuestsSid); },
                     true},
        // So is an access list that takes nothing from its folder, as such.
        SecurityCase{"ProtectedAccessList", [](SecurityScene& s) { s.oldProtected = true; }, true},
        // A new file would have no named stream.
        SecurityCase{"NamedStream", [](SecurityScene& s) { s.oldStream = true; }, false}),
    [](const auto& info) { return std::string(info.param.label); });

// What the new file was given.
TEST_F(SecuritySeamTest, NewFileIsGivenTheGroupAndTheProtection) {
  scene.oldGroup = WellKnownSid(WinBuiltinGuestsSid);
  scene.oldProtected = true;
  EXPECT_TRUE(SaveReplaces());
  EXPECT_EQ(scene.givenGroup, WellKnownSid(WinBuiltinGuestsSid));
  EXPECT_TRUE(scene.givenAccessList);
  EXPECT_TRUE(scene.givenProtected);
}

// ---- The save changed just before the rename --------------------------------

// A change another program makes once, while the new file is given the old
// one's security (its first read of the new file's descriptor): after the
// writer's look, before its rename.
void (*changeBeforeTheRename)() = nullptr;

DWORD WINAPI ReadAfterTheChange(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                PSECURITY_DESCRIPTOR* whole) {
  if (changeBeforeTheRename != nullptr) {
    void (*const change)() = changeBeforeTheRename;
    changeBeforeTheRename = nullptr;
    change();
  }
  return GetSecurityInfo(file, type, what, owner, group, dacl, sacl, whole);
}

// One change, and whether what it made of the save is still there under
// the new save's bytes (read with the fixture's reader).
using Reader = std::string (*)(const std::string&);
struct SaveChange {
  const char* label;
  void (*change)();
  void (*kept)(Reader read);
};
void PrintTo(const SaveChange& c, std::ostream* os) { *os << c.label; }

class SaveChangeTest : public AsOnWindowsTest, public ::testing::WithParamInterface<SaveChange> {
 protected:
  void SetUp() override {
    AsOnWindowsTest::SetUp();
    storage::readOpenDescriptor = ReadAfterTheChange;
  }
  void TearDown() override {
    storage::readOpenDescriptor = GetSecurityInfo;
    changeBeforeTheRename = nullptr;
    SetFileAttributesW(L"GameData.config", FILE_ATTRIBUTE_NORMAL);
    AsOnWindowsTest::TearDown();
  }
};

TEST_P(SaveChangeTest, IsKeptAsAPlainWriteWouldKeepIt) {
  WriteFile("GameData.config", "old save\r\n");
  changeBeforeTheRename = GetParam().change;
  EXPECT_TRUE(ReplaceDataFile("GameData.config", "new save\n"));
  EXPECT_EQ(changeBeforeTheRename, nullptr) << "never changed";
  EXPECT_EQ(ReadFile("GameData.config"), "new save\r\n");
  GetParam().kept(&SaveChangeTest::ReadFile);
  EXPECT_TRUE(TemporaryFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SaveChangeTest,
    ::testing::Values(
        SaveChange{"MadeHidden",
                   [] { SetFileAttributesW(L"GameData.config", FILE_ATTRIBUTE_HIDDEN); },
                   [](Reader) {
                     EXPECT_NE(GetFileAttributesW(L"GameData.config") & FILE_ATTRIBUTE_HIDDEN, 0u);
                   }},
        // Both names go on naming the save.
        SaveChange{"SecondNameMade",
                   [] { CreateHardLinkW(L"GameData.backup", L"GameData.config", nullptr); },
                   [](Reader read) {
                     EXPECT_EQ(read("GameData.backup"), "new save\r\n");
                     EXPECT_EQ(FileIndex(L"GameData.backup"), FileIndex(L"GameData.config"));
                   }}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- A temporary's full path past MAX_PATH ----------------------------------

// In a folder whose path leaves room for the data files' names but not for
// a temporary's (without the long-path prefix): no temporary is made (wine
// would take the longer path, Windows would not), and a file not there yet
// is created at its own name, as a plain write would create it. Once there,
// it is reached by its final path, which keeps the long-path prefix where
// it needs it, and is written again.
TEST_F(PlatformFileTest, TemporaryPathPastMaxPathFallsBackToPlainWriting) {
  const fs::path home = fs::current_path();
  const size_t room = MAX_PATH - 1 - home.wstring().size() - 1 - std::strlen("\\GameData.config");
  ASSERT_GT(room, 8u) << "the test folder's path is too long already";
  const fs::path deep = home / std::string(room, 'd');
  fs::create_directory(deep);
  fs::current_path(deep);
  const storage::FileAtName at = storage::InspectName("GameData.config");
  storage::TemporaryFile file(at);
  const storage::WriteOutcome temporary = file.Create("GameData.config.1234-0.tmp");
  const bool temporaryMade = Exists("GameData.config.1234-0.tmp");
  EXPECT_TRUE(WriteSaveFile(SaveLayout::Default));
  const std::string first = ReadFile("GameData.config");
  EXPECT_TRUE(WriteSaveFile(SaveLayout::Full));
  const std::string second = ReadFile("GameData.config");
  const std::vector<std::string> left = TemporaryFiles();
  fs::current_path(home);
  EXPECT_EQ(temporary.result, storage::WriteResult::InPlace);
  EXPECT_EQ(temporary.error, ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(temporaryMade);
  EXPECT_EQ(first.size(), 102u);
  EXPECT_TRUE(AllLineEndsAreCrLf(second));
  EXPECT_NE(second.find("Max Exp: 100\r\n"), std::string::npos);
  EXPECT_TRUE(left.empty());
}

// ---- An alternate data stream ----------------------------------------------

// A file with a named stream (a download's Zone.Identifier) is written in
// place, as a plain write would write it, and keeps the stream; a new file
// would have none.
TEST_F(PlatformFileTest, FileWithANamedStreamKeepsIt) {
  WriteFile("GameData.config", "old save\r\n");
  HANDLE stream = CreateFileW(L"GameData.config:Zone.Identifier", GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (stream == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no named streams here: " << GetLastError();
  DWORD written = 0;
  const bool wrote = ::WriteFile(stream, "ZoneId=3", 8, &written, nullptr) != 0;
  CloseHandle(stream);
  ASSERT_TRUE(wrote);
  if (fs::exists(fs::path(L"GameData.config:Zone.Identifier"))) {
    // wine makes a file of that name instead.
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().filename().wstring().find(L':') != std::wstring::npos) {
        GTEST_SKIP() << "this system keeps no named streams, only files with a colon";
      }
    }
  }
  const storage::FileAtName found = storage::InspectName("GameData.config");
  if (found.facts.properties->streams.empty()) {
    GTEST_SKIP() << "this system does not list a file's streams";
  }
  const unsigned long long before = FileIndex(L"GameData.config");
  EXPECT_TRUE(WriteSaveFile(SaveLayout::Full));
  EXPECT_EQ(FileIndex(L"GameData.config"), before);
  EXPECT_EQ(ReadFile("GameData.config:Zone.Identifier"), "ZoneId=3");
  EXPECT_TRUE(TemporaryFiles().empty());
}

}  // namespace
