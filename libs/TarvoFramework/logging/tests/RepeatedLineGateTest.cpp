#include "TarvoFramework/logging/RepeatedLineGate.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace Brinewright::TarvoFramework;
using std::chrono::milliseconds;

namespace {

typedef RepeatedLineGate::Clock Clock;

struct Outcome {
  unsigned passed = 0;
  unsigned leftOut = 0;
  std::vector<RepeatedLineGate::LeftOut> handedOutEarly; // while lines still came
};

// Feeds `count` lines of one source, one every `gap`, starting at `start`; asks for ended
// floods before each line as the logger does.
Outcome Feed(RepeatedLineGate &gate, const std::string &source, int type, Clock::time_point start,
             unsigned count, Clock::duration gap) {
  Outcome outcome;
  for (unsigned i = 0; i < count; ++i) {
    const Clock::time_point now = start + gap * i;
    for (auto &ended : gate.TakeEnded(now, false))
      outcome.handedOutEarly.push_back(ended);
    if (gate.Admit(source, type, now))
      ++outcome.passed;
    else
      ++outcome.leftOut;
  }
  return outcome;
}

TEST(RepeatedLineGateTest, InstrumentRatesPassAndFloodsAreCounted) {
  struct Case {
    const char *name;
    unsigned lines;
    Clock::duration gap;
    unsigned passedAtMost; // 20 a second of the span the lines take
    unsigned leftOut;
  };
  const Case cases[] = {
      // A 4 Hz instrument for a minute, and a line each 50 ms (the bound itself): all pass.
      {"4 Hz", 240, milliseconds(250), 240, 0},
      {"20 a second", 200, milliseconds(50), 200, 0},
      // The twenty-first line of a second is the first left out.
      {"21 at once", 21, Clock::duration(0), 20, 1},
      // 100,000 lines in 10 s: 20 in each second pass.
      {"10 s of flood", 100000, std::chrono::microseconds(100), 20 * 10, 100000 - 20 * 10},
  };
  for (const Case &c : cases) {
    RepeatedLineGate gate(20);
    const Clock::time_point start = Clock::now();
    const Outcome outcome = Feed(gate, "src", 8, start, c.lines, c.gap);
    EXPECT_LE(outcome.passed, c.passedAtMost) << c.name;
    EXPECT_EQ(outcome.leftOut, c.leftOut) << c.name;
    EXPECT_EQ(outcome.passed + outcome.leftOut, c.lines) << c.name;
    // During a flood its count is never handed out: one line at its end.
    EXPECT_TRUE(outcome.handedOutEarly.empty()) << c.name;
    const Clock::time_point last = start + c.gap * (c.lines - 1);
    EXPECT_TRUE(gate.TakeEnded(last + milliseconds(999), false).empty()) << c.name;
    const auto ended = gate.TakeEnded(last + milliseconds(1000), false);
    if (c.leftOut == 0) {
      EXPECT_TRUE(ended.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(ended.size(), 1u) << c.name;
    EXPECT_EQ(ended[0].source, "src");
    EXPECT_EQ(ended[0].count, c.leftOut) << c.name;
    EXPECT_TRUE(gate.TakeEnded(last + milliseconds(5000), true).empty()) << "handed out twice";
    EXPECT_FALSE(gate.HasLeftOut());
  }
}

TEST(RepeatedLineGateTest, SourcesAreApartAndTheCountTakesTheMostSevereType) {
  RepeatedLineGate gate(20);
  const Clock::time_point t = Clock::now();
  EXPECT_EQ(Feed(gate, "status", 8, t, 30, Clock::duration(0)).leftOut, 10u);
  // Another source's lines still pass while the first floods.
  EXPECT_EQ(Feed(gate, "detections", 7, t, 20, Clock::duration(0)).leftOut, 0u);
  EXPECT_FALSE(gate.Admit("status", 5, t)); // a warning among the debug lines left out
  EXPECT_FALSE(gate.Admit("status", 8, t));
  // A stop hands out what is due at once, without the quiet second.
  const auto ended = gate.TakeEnded(t, true);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].source, "status");
  EXPECT_EQ(ended[0].count, 12u);
  EXPECT_EQ(ended[0].type, 5);
  // A new second lets lines pass again.
  EXPECT_TRUE(gate.Admit("status", 8, t + milliseconds(1000)));
}

} // namespace
