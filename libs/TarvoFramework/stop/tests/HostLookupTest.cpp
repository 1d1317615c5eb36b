// The look-up of the shore server's name: its answer or failure reaches the caller, and a
// look-up that never answers holds its caller only until the deadline, the stop or Cancel.
#include "TarvoFramework/stop/HostLookup.h"

#include "TarvoTesting/UnansweredLookup.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

using namespace std::chrono_literals;
using Brinewright::TarvoFramework::HostLookup;
using Brinewright::TarvoFramework::StopWait;
using Brinewright::Testing::UnansweredLookup;

namespace {

// Far beyond what the waits below take, however loaded the machine.
const auto bound = 5s;

TEST(HostLookupTest, AnAnswerAndAFailureReachTheCaller) {
  StopWait stop;
  HostLookup numeric(stop);
  const HostLookup::Endpoint found = numeric.Resolve("127.0.0.1", 643, StopWait::Until(bound));
  EXPECT_EQ(found.address().to_string(), "127.0.0.1");
  EXPECT_EQ(found.port(), 643);

  HostLookup failing(stop, [](const std::string &host, unsigned short) -> HostLookup::Endpoint {
    throw std::invalid_argument("no such host " + host);
  });
  try {
    failing.Resolve("shore.example", 643, StopWait::Until(bound));
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "no such host shore.example");
  }
}

TEST(HostLookupTest, ALookUpThatNeverAnswersEndsAtTheDeadlineTheStopOrCancel) {
  const struct {
    const char *name;
    std::chrono::milliseconds deadline;
    std::function<void(StopWait &, HostLookup &)> end; // from another thread, once it waits
    const char *told;
  } cases[] = {
      {"the deadline", 200ms, nullptr, "had no answer in time"},
      {"the stop", std::chrono::hours(1),
       [](StopWait &stop, HostLookup &) { stop.Begin(StopWait::Until(8s)); }, "stopping"},
      {"Cancel", std::chrono::hours(1), [](StopWait &, HostLookup &lookup) { lookup.Cancel(); },
       "stopping"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    UnansweredLookup held;
    StopWait stop;
    HostLookup lookup(stop, held.Resolver());
    const auto began = StopWait::Clock::now();
    auto waiting = std::async(std::launch::async, [&] {
      try {
        lookup.Resolve("shore.example", 643, StopWait::Until(c.deadline));
        return std::string("an answer");
      } catch (const HostLookup::Unanswered &e) {
        return std::string(e.what());
      }
    });
    if (c.end) {
      ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] { return held.Lookups() == 1; }));
      c.end(stop, lookup);
    }
    ASSERT_EQ(waiting.wait_for(bound), std::future_status::ready);
    EXPECT_NE(waiting.get().find(c.told), std::string::npos);
    EXPECT_LT(StopWait::Clock::now() - began, bound);
    // Once stopping, no look-up is made at all.
    if (c.end) {
      EXPECT_THROW(lookup.Resolve("shore.example", 643, StopWait::Until(bound)),
                   HostLookup::Unanswered);
    }
  }
}

TEST(HostLookupTest, ACallerTakesOverTheLookUpStillUnderWay) {
  UnansweredLookup held;
  StopWait stop;
  HostLookup lookup(stop, held.Resolver());
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_THROW(lookup.Resolve("shore.example", 643, StopWait::Until(50ms)),
                 HostLookup::Unanswered);
  EXPECT_EQ(held.Lookups(), 1);

  // Once the name server answers, so does the look-up.
  held.Open();
  EXPECT_EQ(lookup.Resolve("shore.example", 643, StopWait::Until(bound)).address().to_string(),
            UnansweredLookup::answer);
}

} // namespace
