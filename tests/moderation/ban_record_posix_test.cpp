// Special files at the record's name: the readers must neither block on
// them nor read without end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "moderation/ban_record.h"
#include "startup/game_state.h"
#include "support/session.h"

namespace {

struct SpecialRecord {
  const char* label;
  // Puts something that is no regular file at "34fsosc.config".
  bool (*place)();
};

bool PlaceFifo() { return mkfifo("34fsosc.config", 0600) == 0; }
bool PlaceLinkToEndlessZeros() { return symlink("/dev/zero", "34fsosc.config") == 0; }
bool PlaceLinkToEndlessRandom() { return symlink("/dev/urandom", "34fsosc.config") == 0; }
bool PlaceLinkToNull() { return symlink("/dev/null", "34fsosc.config") == 0; }

class UnopenableRecordTest : public GameTest {
 protected:
  // Both readers, as they meet a record that cannot be opened.
  void ExpectReadAsARecordThatCannotBeOpened() {
    gameState.banReason = "kept";
    EXPECT_EQ(LoadOffenseCount(), 0);
    EXPECT_FALSE(CheckBanRecord());
    EXPECT_EQ(Errors(), "Could not open file.\n");
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(gameState.banReason, "kept");
  }
};

class SpecialRecordTest : public UnopenableRecordTest,
                          public ::testing::WithParamInterface<SpecialRecord> {};

TEST_P(SpecialRecordTest, ReadsAsARecordThatCannotBeOpened) {
  ASSERT_TRUE(GetParam().place());
  ExpectReadAsARecordThatCannotBeOpened();
}

INSTANTIATE_TEST_SUITE_P(Files, SpecialRecordTest,
                         ::testing::Values(SpecialRecord{"Fifo", PlaceFifo},
                                           SpecialRecord{"LinkToZeros", PlaceLinkToEndlessZeros},
                                           SpecialRecord{"LinkToRandom", PlaceLinkToEndlessRandom},
                                           SpecialRecord{"LinkToNull", PlaceLinkToNull}),
                         [](const auto& info) { return std::string(info.param.label); });

// A FIFO whose writer has already written a whole record: its bytes are
// neither taken as the record nor taken from the writer.
using FifoRecordTest = UnopenableRecordTest;

TEST_F(FifoRecordTest, BytesWaitingAreNotRead) {
  ASSERT_TRUE(PlaceFifo());
  // Read and write ends in one, so the FIFO opens without a reader.
  const int fifo = open("34fsosc.config", O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  const std::string record = "Banned: True\nOffenses: 7\nBan Code: X\n";
  ASSERT_EQ(write(fifo, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  ExpectReadAsARecordThatCannotBeOpened();
  char left[64];
  EXPECT_EQ(read(fifo, left, sizeof left), static_cast<ssize_t>(record.size()));
  close(fifo);
}

using RecordLinkTest = GameTest;

TEST_F(RecordLinkTest, LinkToARegularFileIsStillRead) {
  WriteFile("elsewhere.config", "Banned: True\nOffenses: 5\nBan Code: X\n");
  ASSERT_EQ(symlink("elsewhere.config", "34fsosc.config"), 0);
  EXPECT_EQ(LoadOffenseCount(), 5);
  EXPECT_TRUE(CheckBanRecord());
  EXPECT_EQ(gameState.banReason, "Ban Code: X");
  EXPECT_EQ(Errors(), "");
}

}  // namespace
