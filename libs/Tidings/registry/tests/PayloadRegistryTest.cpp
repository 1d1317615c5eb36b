#include "Tidings/registry/PayloadRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using Brinewright::TarvoFramework::PayloadDescription;
using Brinewright::Tidings::PayloadRegistry;

namespace {

PayloadDescription Entry(unsigned char board, unsigned char task, const std::string &ior,
                         const std::string &name) {
  PayloadDescription entry;
  entry.SetBoardID(board);
  entry.SetTaskID(task);
  entry.SetIOR(ior);
  entry.SetReadableName(name);
  entry.SetDescription("d-" + name);
  return entry;
}

class PayloadRegistryTest : public ::testing::Test {
protected:
  // Each announcement as "+ior" (added) or "-ior" (removed).
  std::vector<std::string> events;
  PayloadRegistry registry{[this](PayloadRegistry::Change change, const PayloadDescription &e) {
    events.push_back((change == PayloadRegistry::Change::Added ? "+" : "-") + e.GetIOR());
  }};

  std::vector<std::string> Iors() const {
    std::vector<std::string> iors;
    for (const PayloadDescription &entry : registry.Entries())
      iors.push_back(entry.GetIOR());
    return iors;
  }
};

struct CollisionCase {
  const char *what;
  PayloadDescription existing;
  PayloadDescription added;
  bool collides;
};

TEST_F(PayloadRegistryTest, CollisionTable) {
  const std::vector<CollisionCase> cases = {
      {"same ior", Entry(1, 1, "A", "a"), Entry(2, 2, "A", "b"), true},
      {"two empty iors", Entry(1, 1, "", "a"), Entry(2, 2, "", "b"), true},
      {"same name", Entry(1, 1, "A", "a"), Entry(2, 2, "B", "a"), true},
      {"both names empty", Entry(1, 1, "A", ""), Entry(2, 2, "B", ""), true},
      {"same board and task", Entry(3, 4, "A", "a"), Entry(3, 4, "B", "b"), true},
      {"same board, other task", Entry(3, 4, "A", "a"), Entry(3, 5, "B", "b"), false},
      {"board 255 on both", Entry(255, 4, "A", "a"), Entry(255, 4, "B", "b"), false},
      {"task 255 on both", Entry(3, 255, "A", "a"), Entry(3, 255, "B", "b"), false},
      {"255/255 on both", Entry(255, 255, "A", "a"), Entry(255, 255, "B", "b"), false},
      {"new 255/7 vs 255/7", Entry(255, 7, "A", "a"), Entry(255, 7, "B", "b"), false},
      // The default board ID may make them one address: the IDs are compared as registered.
      {"2/3 beside 255/3", Entry(255, 3, "A", "a"), Entry(2, 3, "B", "b"), false},
  };
  for (const CollisionCase &c : cases) {
    SCOPED_TRACE(c.what);
    PayloadRegistry fresh([](PayloadRegistry::Change, const PayloadDescription &) {});
    fresh.Register(c.existing, false);
    if (c.collides) {
      EXPECT_THROW(fresh.Register(c.added, false), PayloadRegistry::AlreadyRegistered);
      ASSERT_EQ(fresh.Entries().size(), 1u);
      EXPECT_EQ(fresh.Entries()[0], c.existing);
    } else {
      EXPECT_NO_THROW(fresh.Register(c.added, false));
      EXPECT_EQ(fresh.Entries().size(), 2u);
    }
  }
}

TEST_F(PayloadRegistryTest, RefusalChangesNothingAndAnnouncesNothing) {
  registry.Register(Entry(3, 4, "A", "a"), false);
  events.clear();
  try {
    registry.Register(Entry(3, 4, "B", "b"), false);
    FAIL() << "expected AlreadyRegistered";
  } catch (const PayloadRegistry::AlreadyRegistered &e) {
    EXPECT_NE(std::string(e.what()).find(" 0011 !"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Iors(), std::vector<std::string>{"A"});
}

TEST_F(PayloadRegistryTest, OverwriteRemovesEveryCollisionInOrderThenAdds) {
  registry.Register(Entry(3, 4, "X", "x"), false);
  registry.Register(Entry(1, 1, "K", "k"), false);
  registry.Register(Entry(5, 6, "A", "a"), false);
  events.clear();
  EXPECT_EQ(registry.Register(Entry(3, 4, "A", "n"), true), 2u);
  EXPECT_EQ(events, (std::vector<std::string>{"-X", "-A", "+A"}));
  EXPECT_EQ(Iors(), (std::vector<std::string>{"K", "A"}));
}

TEST_F(PayloadRegistryTest, OverwrittenEntryMovesToTheEnd) {
  registry.Register(Entry(1, 1, "A", "a"), false);
  registry.Register(Entry(2, 2, "B", "b"), false);
  registry.Register(Entry(1, 1, "A", "a"), true);
  EXPECT_EQ(Iors(), (std::vector<std::string>{"B", "A"}));
}

TEST_F(PayloadRegistryTest, UnregisterAnnouncesOnceAndUnknownIsRefused) {
  registry.Register(Entry(1, 1, "A", "a"), false);
  registry.Register(Entry(2, 2, "B", "b"), false);
  events.clear();
  registry.Unregister("A");
  EXPECT_EQ(events, std::vector<std::string>{"-A"});
  EXPECT_EQ(Iors(), std::vector<std::string>{"B"});
  EXPECT_THROW(registry.Unregister("A"), PayloadRegistry::NotRegistered);
  EXPECT_EQ(events.size(), 1u);
}

// The list is the truth: a removal whose announcement fails is made all the same, and the
// announcements after it still go.
TEST_F(PayloadRegistryTest, FailedAnnouncementKeepsChangesMadeSoFar) {
  std::vector<std::string> announced;
  PayloadRegistry failing([&](PayloadRegistry::Change change, const PayloadDescription &e) {
    if (change == PayloadRegistry::Change::Removed)
      throw std::runtime_error("event manager unreachable");
    announced.push_back("+" + e.GetIOR() + e.GetReadableName());
  });
  failing.Register(Entry(1, 1, "A", "a"), false);
  failing.Register(Entry(2, 2, "B", "b"), false);
  announced.clear();
  EXPECT_THROW(failing.Register(Entry(1, 1, "A", "n"), true), std::runtime_error);
  ASSERT_EQ(failing.Entries().size(), 2u);
  EXPECT_EQ(failing.Entries()[1].GetReadableName(), "n");
  EXPECT_EQ(announced, std::vector<std::string>{"+An"});
  EXPECT_THROW(failing.Unregister("A"), std::runtime_error);
  ASSERT_EQ(failing.Entries().size(), 1u);
  EXPECT_EQ(failing.Entries()[0].GetIOR(), "B");
  EXPECT_THROW(failing.Unregister("A"), PayloadRegistry::NotRegistered);
}

TEST_F(PayloadRegistryTest, DumpText) {
  EXPECT_EQ(registry.Dump(), "0 items { }");
  PayloadDescription entry = Entry(3, 1, "IOR:1", "n");
  entry.SetDescriptiveJSON("{}");
  registry.Register(entry, false);
  EXPECT_EQ(registry.Dump(), "1 items { { BoardID=0x03 TaskID=0x01 Description='d-n' "
                             "IOR='IOR:1' ReadableName='n' DescriptiveJSON='{}'} }");
  registry.Register(Entry(0xAB, 0xFF, "I2", "m"), false);
  EXPECT_EQ(registry.Dump().substr(0, 10), "2 items { ");
  EXPECT_NE(registry.Dump().find("BoardID=0xAB TaskID=0xFF"), std::string::npos);
}

TEST(PayloadRegistryCommand, RecognisesDumpOnly) {
  EXPECT_TRUE(PayloadRegistry::IsDumpCommand("DUMP"));
  EXPECT_TRUE(PayloadRegistry::IsDumpCommand(" dump\r\n"));
  EXPECT_TRUE(PayloadRegistry::IsDumpCommand("\tDuMp "));
  EXPECT_FALSE(PayloadRegistry::IsDumpCommand("DUMP x"));
  EXPECT_FALSE(PayloadRegistry::IsDumpCommand(""));
  EXPECT_FALSE(PayloadRegistry::IsDumpCommand("  "));
  EXPECT_FALSE(PayloadRegistry::IsDumpCommand("DUMPS"));
}

} // namespace
