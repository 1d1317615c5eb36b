#include "Tidings/server/LastPosition.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoTesting/TestBroker.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using Brinewright::Tidings::GPSSampleEvent;
using Brinewright::Tidings::LastPosition;

namespace {

TEST(LastPositionTest, NoneBeforeTheFirstFixAndASampleWithoutOneStoresNothing) {
  LastPosition position;
  EXPECT_FALSE(position.Last());
  EXPECT_DOUBLE_EQ(position.LastOr({-1000, -1000}).latitude, -1000);

  GPSSampleEvent sample(Brinewright::Tidings::Testing::TestBroker());
  EXPECT_FALSE(position.Note(sample));
  EXPECT_FALSE(position.Last());

  sample.SetGPS(60.5, 25.25, 7);
  EXPECT_TRUE(position.Note(sample));
  ASSERT_TRUE(position.Last());
  EXPECT_DOUBLE_EQ(position.Last()->latitude, 60.5);
  EXPECT_DOUBLE_EQ(position.LastOr({-1000, -1000}).longitude, 25.25);
}

// Fixes whose latitude equals their longitude: a reader that ever sees them differ has read
// half of one fix and half of another.
TEST(LastPositionTest, ReadersConcurrentWithAWriterNeverSeeATornPair) {
  LastPosition position;
  position.Note(0, 0);
  std::atomic<bool> done{false};
  std::atomic<long> torn{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!done) {
        const LastPosition::Fix fix = position.LastOr({});
        if (fix.latitude != fix.longitude)
          ++torn;
        ++reads;
      }
    });
  // The readers are under way before the writer starts, even on a loaded machine.
  while (reads < 1000)
    std::this_thread::yield();
  for (int i = 1; i <= 200000; ++i)
    position.Note(i, i);
  done = true;
  for (auto &reader : readers)
    reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_DOUBLE_EQ(position.Last()->latitude, 200000);
}

} // namespace
