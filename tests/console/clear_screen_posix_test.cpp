#include <gtest/gtest.h>

#include <iostream>

#include "console/console.h"
#include "platform/os.h"
#include "support/session.h"

namespace {

using ClearScreenTest = GameTest;

// Home, erase the screen, erase the scroll-back; no process is started.
TEST_F(ClearScreenTest, PosixClearWritesTheThreeEscapeSequences) {
  os::ClearConsole();
  EXPECT_EQ(Output(), "\x1b[H\x1b[2J\x1b[3J");
}

TEST_F(ClearScreenTest, UnhookedClearScreenUsesTheConsoleClear) {
  SetConsoleHooks(ConsoleHooks{});
  std::cout << "before";
  ClearScreen();
  EXPECT_EQ(Output(), "before\x1b[H\x1b[2J\x1b[3J");
}

}  // namespace
