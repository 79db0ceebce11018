// Moderation through the real binary, with the real 15-second ban screen:
// three offenses ban the player from the next turn on, and the next start
// turns the player away before the menu. Every screen that a pause follows
// must be on the pipe while the pause runs, not only once it is over. Runs
// against the Linux game and, under wine, the Windows one.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "support/checksum.h"
#include "support/expected_texts.h"

using namespace std::chrono_literals;

namespace e2e {
namespace {

const std::string kClear = kClearBytes;
// The ban screen's last line, right before its pause.
const std::string kBanScreenEnd = std::string(58, '=') + "\n";

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// A run of the game with the time each piece of its output arrived.
struct TimedRun {
  Outcome outcome;
  // The size of the output after each arrival, and when it came.
  std::vector<std::pair<size_t, Clock::time_point>> arrivals;
  Clock::time_point ended;

  // When the byte at `at` arrived.
  Clock::time_point ArrivalOf(size_t at) const {
    for (const auto& arrival : arrivals) {
      if (arrival.first > at) return arrival.second;
    }
    return ended;
  }
};

TimedRun RunTimed(const std::string& folder, const std::string& input,
                  std::chrono::milliseconds timeout) {
  TimedRun run;
  Child child(GameCommand({GamePath()}, true), folder, Typed(input), InputEnd::Closes);
  child.Pump(child.Started() + timeout, [&run](const std::string& out) {
    if (out.size() > (run.arrivals.empty() ? 0 : run.arrivals.back().first)) {
      run.arrivals.emplace_back(out.size(), Clock::now());
    }
    return false;
  });
  run.ended = Clock::now();
  const bool timedOut = child.Running();
  if (timedOut) child.Signal(SIGKILL);
  run.outcome = child.Wait();
  run.outcome.timedOut = timedOut;
  // Every line end of the Windows game is "\r\n"; the checks below read
  // the output as the Linux game writes it.
  const std::string text = Unshown(run.outcome.out);
  EXPECT_EQ(Printable(Shown(text)), Printable(run.outcome.out));
  run.outcome.out = text;
  return run;
}

// The screen ending in `screenEnd` is followed by a pause: its last byte
// must have reached the pipe when the pause began, so the next byte (or the
// end of the process) comes at least `shownFor` later. A screen held back
// until the pause is over arrives together with what follows it.
void ExpectShownThroughThePause(const TimedRun& run, const std::string& screenEnd,
                                std::chrono::milliseconds shownFor) {
  const std::string& out = run.outcome.out;
  const size_t at = out.find(screenEnd);
  ASSERT_NE(at, std::string::npos) << Printable(screenEnd) << " not in " << Printable(out);
  // Where the screen's last byte stood in the output as it arrived.
  const size_t last = Shown(out.substr(0, at + screenEnd.size())).size() - 1;
  const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(
      run.ArrivalOf(last + 1) - run.ArrivalOf(last));
  EXPECT_GE(shown.count(), shownFor.count())
      << "ms that \"" << Printable(screenEnd) << "\" was on the pipe before what follows it";
}

// Checks that `out` ends with the reason line the scanner echoes, the ban
// screen and then `after`; returns where that reason line begins.
size_t ExpectEndsWithBanScreen(const std::string& out, const std::string& after) {
  const std::string lead = "Ban Code: HR7PLM5 (Harassment)\n" + kClear;
  const std::string tail =
      "\n"
      "=========================================================\n"
      "Access denied. You are banned from the Gloamspirewarrens.\n"
      "Ban Code: HR7PLM5 (Harassment)\n"
      "==========================================================\n" +
      after;
  const size_t bannerLength = kBanBannerLength;
  if (out.size() < lead.size() + bannerLength + tail.size()) {
    ADD_FAILURE() << "no ban screen at the end of: " << Printable(out);
    return std::string::npos;
  }
  const size_t tailAt = out.size() - tail.size();
  const size_t bannerAt = tailAt - bannerLength;
  EXPECT_EQ(Printable(out.substr(bannerAt - lead.size(), lead.size())), Printable(lead));
  // The BANNED banner, pinned by its length and checksum.
  EXPECT_EQ(Fnv1a(out.substr(bannerAt, bannerLength)), kBanBannerChecksum)
      << Printable(out.substr(bannerAt, bannerLength));
  EXPECT_EQ(Printable(out.substr(tailAt)), Printable(tail));
  return bannerAt - lead.size();
}

TEST(ModerationEndToEnd, ThirdOffenseBansThisRunAndTheNextStart) {
  TempFolder folder;

  // First run: a new character and three offenses. The next turn's gate
  // shows the ban screen, then the prompt meets the end of input.
  const TimedRun firstRun =
      RunTimed(folder.Path(), "2\nOrc\nAyla\nshit\nfuck\nYou are SHIT\n", Allowed(45s));
  const Outcome& first = firstRun.outcome;
  ASSERT_FALSE(first.timedOut) << Printable(first.out);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_NE(first.out.find("Character Named: Ayla" + kClear +
                           "> "
                           "> Banned word detected!\nCurrent warnings: 1\nWarnings until ban: 2\n"
                           "> Banned word detected!\nCurrent warnings: 2\nWarnings until ban: 1\n"
                           "> Banned word detected!\nCurrent warnings: 3\nWarnings until ban: 0\n"
                           "Ban Code: HR7PLM5 (Harassment)\n"),
            std::string::npos)
      << Printable(first.out);
  ExpectEndsWithBanScreen(first.out, "> " + std::string(kInputEnded));
  EXPECT_EQ(Count(first.out, "Access denied."), 1u);
  EXPECT_EQ(Count(first.out, "[Global]"), 0u);  // no offending line is echoed
  EXPECT_GE(first.elapsed, 15s);
  // Every pause of the run, after the screen it follows: three half-second
  // ones on the way into the game, then the ban screen's 15 seconds.
  ExpectShownThroughThePause(firstRun, "Loading Menu...\n", 250ms);
  ExpectShownThroughThePause(firstRun, "Race Selected: Orc\n", 250ms);
  ExpectShownThroughThePause(firstRun, "Character Named: Ayla", 250ms);
  ExpectShownThroughThePause(firstRun, kBanScreenEnd, 14s);
  EXPECT_EQ(ReadWhole(folder / "34fsosc.config"), Stored(kBannedRecord));
  // Only the new character is saved; the offending lines never are.
  EXPECT_EQ(ReadWhole(folder / "GameData.config"),
            Stored("Level: 1\nCurrent Exp: 0\nRace: Orc\nCharacter Name: Ayla\n"
                   "Current Warp: None\n"));

  // Second start in the same folder: turned away at the start-up gate. The
  // menu is never shown and the input waiting for it never read.
  const TimedRun secondRun = RunTimed(folder.Path(), "2\nOrc\nAyla\n", Allowed(45s));
  const Outcome& second = secondRun.outcome;
  ASSERT_FALSE(second.timedOut) << Printable(second.out);
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.err, "");
  const std::string opening =
      "CheckInternet called successfully!\n" + NoSetupNeededScreens(kClear);
  EXPECT_EQ(Printable(second.out.substr(0, opening.size())), Printable(opening));
  // Nothing between the set-up's last line and the ban screen, nothing after.
  EXPECT_EQ(ExpectEndsWithBanScreen(second.out, ""), opening.size()) << Printable(second.out);
  EXPECT_EQ(second.out.find("Gloamspirewarrens |"), std::string::npos);
  EXPECT_GE(second.elapsed, 15s);
  // The ban screen is there from the start of its pause to the exit.
  ExpectShownThroughThePause(secondRun, kBanScreenEnd, 14s);
  EXPECT_EQ(ReadWhole(folder / "34fsosc.config"), Stored(kBannedRecord));
}

}  // namespace
}  // namespace e2e
