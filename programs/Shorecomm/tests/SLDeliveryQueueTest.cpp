#include "SLDeliveryQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using Brinewright::Shorecomm::SLDeliveryQueue;

namespace {

// Drains the queue as the worker does.
void Drain(SLDeliveryQueue &queue, std::size_t &dropped) {
  SLDeliveryQueue::Task task;
  while (queue.TakeNext(task, dropped))
    task();
}

// A flood while the worker is busy (40,000 board messages, each a task holding its copy) keeps
// the newest 1000; one drain is handed to the worker, one drop starts the episode and the
// drain's end gives its count.
TEST(SLDeliveryQueueTest, AFloodKeepsTheNewestWithinTheBound) {
  struct Case {
    const char *name;
    int posts;
  };
  const Case cases[] = {{"a few", 3}, {"the bound", 1000}, {"a flood", 40000}};
  for (const Case &c : cases) {
    SLDeliveryQueue queue;
    std::vector<int> ran;
    int drains = 0, firstDrops = 0;
    for (int i = 0; i < c.posts; ++i) {
      const SLDeliveryQueue::Posted posted = queue.Post([&ran, i] { ran.push_back(i); });
      drains += posted.drainNeeded;
      firstDrops += posted.firstDrop;
    }
    const int kept = std::min(c.posts, static_cast<int>(SLDeliveryQueue::maxQueued));
    EXPECT_EQ(queue.Size(), static_cast<std::size_t>(kept)) << c.name;
    EXPECT_EQ(drains, 1) << c.name;
    EXPECT_EQ(firstDrops, c.posts > kept ? 1 : 0) << c.name;
    std::size_t dropped = 99;
    Drain(queue, dropped);
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kept)) << c.name;
    EXPECT_EQ(ran.front(), c.posts - kept) << c.name;
    EXPECT_EQ(ran.back(), c.posts - 1) << c.name;
    EXPECT_EQ(dropped, static_cast<std::size_t>(c.posts - kept)) << c.name;
    // The next post needs a drain again, and the episode is over.
    EXPECT_TRUE(queue.Post([] {}).drainNeeded) << c.name;
    EXPECT_EQ(queue.Abandon(), 1u);
    EXPECT_TRUE(queue.Post([] {}).drainNeeded) << c.name;
  }
}

} // namespace
