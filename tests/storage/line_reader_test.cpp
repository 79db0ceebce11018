#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "storage/line_reader.h"
#include "support/session.h"

namespace {

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

// The reader fills 8 KiB at a time: lines that straddle that boundary, or end
// right on it, must come out whole.
const size_t kChunk = 8192;

class LineReaderTest : public GameTest, public ::testing::WithParamInterface<LineCase> {};
class LineReaderFileTest : public GameTest {};

TEST_P(LineReaderTest, YieldsEveryLineThenStaysAtTheEnd) {
  WriteFile("record.txt", GetParam().bytes);
  LineReader reader("record.txt");
  ASSERT_TRUE(reader.IsOpen());
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_TRUE(reader.IsOpen());
  // Asking again after the end gives nothing more.
  EXPECT_FALSE(reader.Next(line));
  EXPECT_FALSE(reader.Next(line));
  EXPECT_EQ(line, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineReaderTest,
    ::testing::Values(
        LineCase{"Empty", "", {}},
        LineCase{"DefaultRecord", "Banned: False\nOffenses: 0\n", {"Banned: False", "Offenses: 0"}},
        LineCase{"LastLineWithoutNewline",
                 "Banned: True\nOffenses: 3\nBan Code: HR7PLM5 (Harassment)",
                 {"Banned: True", "Offenses: 3", "Ban Code: HR7PLM5 (Harassment)"}},
        LineCase{"EmptyLines", "\n\n", {"", ""}},
        LineCase{"NewlineLastInChunk", std::string(kChunk - 1, 'a') + "\nb\n",
                 {std::string(kChunk - 1, 'a'), "b"}},
        LineCase{"ExactlyOneChunk", std::string(kChunk - 1, 'a') + "\n",
                 {std::string(kChunk - 1, 'a')}},
        LineCase{"NewlineFirstInNextChunk", std::string(kChunk, 'a') + "\nb",
                 {std::string(kChunk, 'a'), "b"}},
        LineCase{"LineOverSeveralChunks", "x\n" + std::string(3 * kChunk + 5, 'c') + "\nend\n",
                 {"x", std::string(3 * kChunk + 5, 'c'), "end"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(LineReaderFileTest, MissingFileIsNotOpenAndYieldsNothing) {
  LineReader reader("missing.txt");
  EXPECT_FALSE(reader.IsOpen());
  std::string_view line;
  EXPECT_FALSE(reader.Next(line));
}

// Each reader sees the file as it is when it opens, so a record rewritten
// between two turns is read afresh.
TEST_F(LineReaderFileTest, EachReaderSeesTheFileAsItIsNow) {
  WriteFile("record.txt", "Banned: False\n");
  std::string_view line;
  {
    LineReader first("record.txt");
    ASSERT_TRUE(first.Next(line));
    EXPECT_EQ(line, "Banned: False");
  }
  WriteFile("record.txt", "Banned: True\n");
  LineReader second("record.txt");
  ASSERT_TRUE(second.Next(line));
  EXPECT_EQ(line, "Banned: True");
}

// A file that another program rewrites in place between the open and the
// reads is read to where it ends now, longer or shorter.
TEST_F(LineReaderFileTest, FileGrownAfterOpeningIsReadToItsNewEnd) {
  WriteFile("record.txt", "first\n");
  LineReader reader("record.txt");
  ASSERT_TRUE(reader.IsOpen());
  const std::string longer = "first\n" + std::string(3 * kChunk, 'g') + "\nlast\n";
  {
    std::ofstream grow("record.txt", std::ios::binary | std::ios::in | std::ios::out);
    grow << longer;
  }
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", std::string(3 * kChunk, 'g'), "last"}));
}

TEST_F(LineReaderFileTest, FileCutShortAfterOpeningEndsWhereItNowEnds) {
  WriteFile("record.txt", "Banned: False\nOffenses: 0\n");
  LineReader reader("record.txt");
  ASSERT_TRUE(reader.IsOpen());
  std::filesystem::resize_file("record.txt", 6);
  std::string_view line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "Banned");
  EXPECT_FALSE(reader.Next(line));
  EXPECT_FALSE(reader.Next(line));
}

}  // namespace
