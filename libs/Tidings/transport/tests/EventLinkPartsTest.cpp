// The parts of the event transceiver that need no event manager, naming service or server:
// the outgoing queue, the spool of what a stop could not deliver, and the once-marks. Any
// values take their code sets from an initialised ORB, which serves nothing here.
#include "Tidings/transport/EventSpool.h"
#include "Tidings/transport/OnceMarks.h"
#include "Tidings/transport/OutgoingQueue.h"

#include "TarvoTesting/LastVersionSpool.h"
#include "TarvoTesting/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

using namespace Brinewright::Tidings;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;
using Clock = OutgoingQueue::Clock;

namespace {

class OrbEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    int argc = 1;
    char name[] = "EventLinkPartsTest";
    char *argv[] = {name, nullptr};
    orb = CORBA::ORB_init(argc, argv);
  }
  void TearDown() override {
    orb->destroy();
    orb = CORBA::ORB::_nil();
  }

private:
  CORBA::ORB_var orb;
};
const auto *const orbEnvironment = ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

using WallClock = OutgoingEvent::WallClock;

QueuedEvent Named(const std::string &name, OnceMarks *marks = nullptr,
                  WallClock::time_point queuedAt = WallClock::now(), bool fromSpool = false) {
  auto event = std::make_shared<CosNotification::StructuredEvent>();
  event->header.fixed_header.event_name = name.c_str();
  event->header.fixed_header.event_type.type_name = "type";
  event->header.fixed_header.event_type.domain_name = "domain";
  event->filterable_data.length(2);
  event->filterable_data[0].name = "text";
  event->filterable_data[0].value <<= ("value of " + name).c_str();
  event->filterable_data[1].name = "number";
  event->filterable_data[1].value <<= CORBA::Double(-2.5);
  if (marks)
    marks->Mark(*event);
  return MakeQueuedEvent(event, queuedAt, true, fromSpool);
}

std::string NameOf(const QueuedEvent &event) {
  return event->event->header.fixed_header.event_name.in();
}

std::vector<std::string> Names(const std::vector<QueuedEvent> &events) {
  std::vector<std::string> names;
  for (const auto &event : events)
    names.push_back(NameOf(event));
  return names;
}

const Clock::time_point soon{};

TEST(OutgoingQueue, AFullQueueDropsTheOldestButNeverTheOneInFlightAndCountsTheEpisode) {
  OutgoingQueue queue(2);
  EXPECT_FALSE(queue.Push(Named("a")));
  EXPECT_FALSE(queue.Push(Named("b")));
  const OutgoingQueue::Turn turn = queue.Next(true, soon, Clock::now());
  ASSERT_TRUE(turn.head);
  EXPECT_EQ(NameOf(turn.head), "a");
  // "a" is in flight and counts apart: "b" goes first, then "c"; the episode's first drop is
  // told once.
  EXPECT_FALSE(queue.Push(Named("c")));
  const QueuedEvent first = queue.Push(Named("d"));
  ASSERT_TRUE(first);
  EXPECT_EQ(NameOf(first), "b");
  EXPECT_FALSE(queue.Push(Named("e")));
  EXPECT_EQ(queue.Size(), 3u);
  EXPECT_EQ(queue.Delivered(turn.head, true), 0u) << "not empty yet";
  EXPECT_EQ(Names(queue.TakeAll()), (std::vector<std::string>{"d", "e"}));
  // An emptied queue ends the episode with its exact count at the next delivery.
  queue.Push(Named("f"));
  const OutgoingQueue::Turn next = queue.Next(true, soon, Clock::now());
  ASSERT_TRUE(next.head);
  EXPECT_EQ(queue.Delivered(next.head, true), 2u);
}

TEST(OutgoingQueue, NothingIsHandedOutWhileTheLinkIsDownOrTheHoldLasts) {
  OutgoingQueue queue(10);
  queue.Push(Named("a"));
  EXPECT_FALSE(queue.Next(false, soon, Clock::now()).head);
  EXPECT_FALSE(queue.Next(true, Clock::now() + std::chrono::hours(1), Clock::now()).head);
  // A stop does not wait for the hold.
  queue.RequestStop(Clock::now() + std::chrono::hours(1));
  const OutgoingQueue::Turn turn =
      queue.Next(true, Clock::now() + std::chrono::hours(1), Clock::now() + std::chrono::hours(1));
  EXPECT_TRUE(turn.stopping);
  ASSERT_TRUE(turn.head);
  queue.Delivered(turn.head, true);
  EXPECT_TRUE(queue.Next(true, soon, Clock::now() + std::chrono::hours(1)).end)
      << "a stop ends once the queue is empty";
}

TEST(OutgoingQueue, AStopEndsAtItsDeadlineWithTheEventsStillQueued) {
  OutgoingQueue queue(10);
  queue.Push(Named("a"));
  queue.RequestStop(Clock::now());
  EXPECT_TRUE(queue.Next(false, soon, Clock::now() + std::chrono::hours(1)).end);
  EXPECT_EQ(queue.Size(), 1u);
}

TEST(OutgoingQueue, KeptEventsGoFirstAndOnlyTheNewestThatFit) {
  OutgoingQueue queue(3);
  queue.Push(Named("new"));
  EXPECT_EQ(queue.PutFirst({Named("k1"), Named("k2"), Named("k3")}), 1u);
  EXPECT_EQ(Names(queue.TakeAll()), (std::vector<std::string>{"k2", "k3", "new"}));
}

class EventSpoolTest : public ::testing::Test {
protected:
  TempDir tmp;
  const std::string path = tmp.File("Program-unsent-events.spool");
  EventSpool spool{path};
  OnceMarks marks{"publisher-1"};
};

TEST_F(EventSpoolTest, EventsComeBackWholeInOrderWithTheirMarksAndTimes) {
  const WallClock::time_point then = WallClock::now() - std::chrono::hours(5);
  const std::vector<QueuedEvent> written{Named("one", &marks, then),
                                         Named("two", &marks, then + std::chrono::microseconds(1)),
                                         Named("three", &marks, WallClock::now())};
  spool.Write(written);
  const EventSpool::Contents contents = spool.Read(10);
  EXPECT_EQ(contents.dropped, 0u);
  EXPECT_FALSE(contents.lastVersion);
  const std::vector<QueuedEvent> &read = contents.events;
  ASSERT_EQ(Names(read), (std::vector<std::string>{"one", "two", "three"}));
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_TRUE(read[i]->kept);
    EXPECT_TRUE(read[i]->fromSpool);
    EXPECT_EQ(read[i]->queuedAt,
              std::chrono::time_point_cast<std::chrono::microseconds>(written[i]->queuedAt))
        << "to the microsecond";
    const CosNotification::StructuredEvent &event = *read[i]->event;
    std::string publisher;
    unsigned long long sequence = 0;
    ASSERT_TRUE(OnceMarks::Read(event.remainder_of_body, publisher, sequence));
    EXPECT_EQ(publisher, "publisher-1");
    EXPECT_EQ(sequence, i + 1);
    ASSERT_EQ(event.filterable_data.length(), 2u);
    const char *text = nullptr;
    ASSERT_TRUE(event.filterable_data[0].value >>= text);
    EXPECT_EQ(std::string(text), "value of " + NameOf(written[i]));
    CORBA::Double number = 0;
    ASSERT_TRUE(event.filterable_data[1].value >>= number);
    EXPECT_EQ(number, -2.5);
    EXPECT_STREQ(event.header.fixed_header.event_type.domain_name.in(), "domain");
  }
  // Bounded as the queue: the newest that fit, the rest counted.
  const EventSpool::Contents newest = spool.Read(2);
  EXPECT_EQ(Names(newest.events), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(newest.dropped, 1u);
}

TEST_F(EventSpoolTest, NoFileIsNoEventsAndNothingLeftRemovesTheFile) {
  EXPECT_TRUE(spool.Read(10).events.empty());
  spool.Write({Named("one")});
  EXPECT_TRUE(std::filesystem::exists(path));
  spool.Write({});
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A file of the last version has no server and no times: its events are read as kept now.
TEST_F(EventSpoolTest, AFileOfTheLastVersionIsReadWithItsEventsQueuedNow) {
  EventSpool named(path, "Tag2");
  named.Write({Named("one", &marks), Named("two", &marks)});
  const std::string last = Brinewright::Testing::LastVersionSpool(ReadFile(path));
  Brinewright::Testing::WriteFile(path, last);
  const WallClock::time_point before = WallClock::now();
  const EventSpool::Contents contents = named.Read(10);
  EXPECT_TRUE(contents.lastVersion);
  ASSERT_EQ(Names(contents.events), (std::vector<std::string>{"one", "two"}));
  EXPECT_GE(contents.events[0]->queuedAt, before);
  // Moved to the server's own name only when that is free.
  const std::string program = tmp.File("Tagreceiver-unsent-events.spool");
  std::filesystem::rename(path, program);
  EXPECT_TRUE(EventSpool::AdoptLastVersion(program, path));
  EXPECT_FALSE(std::filesystem::exists(program));
  EXPECT_EQ(ReadFile(path), last);
  // One of this version under the program's name is another server's, and stays.
  named.Write({Named("three")});
  std::filesystem::copy_file(path, program);
  std::filesystem::remove(path);
  EXPECT_FALSE(EventSpool::AdoptLastVersion(program, path));
  EXPECT_TRUE(std::filesystem::exists(program));
}

TEST_F(EventSpoolTest, EachServerHasAFileOfItsOwnAndReadsNoOther) {
  EXPECT_EQ(EventSpool::FileFor("Tagreceiver"), "Tagreceiver-unsent-events.spool");
  EXPECT_EQ(EventSpool::FileFor("Tag 2/../x"), "Tag%202%2F..%2Fx-unsent-events.spool");
  EXPECT_NE(EventSpool::FileFor("a/b"), EventSpool::FileFor("a_b"));
  EventSpool(path, "Tag1").Write({Named("one")});
  EXPECT_THROW(EventSpool(path, "Tag2").Read(10), EventSpool::Torn);
  EXPECT_EQ(EventSpool(path, "Tag1").Read(10).events.size(), 1u);
}

TEST_F(EventSpoolTest, AFileThatDoesNotParseIsTornAndIsSetAsideUnderANameOfItsOwn) {
  spool.Write({Named("one", &marks), Named("two", &marks)});
  const std::string whole = ReadFile(path);
  // The server's line, then the first event's time and its marshalled form.
  const std::size_t serverLineEnd = whole.find('\n', whole.find('\n') + 1);
  const std::size_t firstEvent = whole.find(' ', serverLineEnd) + 1;
  const std::size_t endLine = whole.rfind("end ");
  std::string flipped = whole;
  flipped[firstEvent + 10] = flipped[firstEvent + 10] == '0' ? '1' : '0';
  const struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no header", whole.substr(whole.find('\n') + 1)},
      {"no server line", whole.substr(0, whole.find('\n') + 1) + whole.substr(serverLineEnd + 1)},
      {"cut in its first event", whole.substr(0, firstEvent + 20)},
      {"cut before its end line", whole.substr(0, endLine)},
      {"cut in its end line", whole.substr(0, endLine + 6)},
      {"a flipped digit", flipped},
      {"not hexadecimal", whole.substr(0, serverLineEnd + 1) + "1 zz\n" + whole.substr(endLine)},
      {"no time", whole.substr(0, serverLineEnd + 1) + whole.substr(firstEvent)},
      {"one event too few", whole.substr(0, serverLineEnd + 1) + whole.substr(endLine)},
      {"more after its end", whole + "00\n"},
      {"another file", "<?xml version=\"1.0\"?>\n<rootlevel/>\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Brinewright::Testing::WriteFile(path, c.text);
    EXPECT_THROW(spool.Read(10), EventSpool::Torn);
  }
  // Each torn file keeps a name of its own: an earlier one is never replaced.
  EXPECT_EQ(spool.SetAside(), path + ".torn");
  EXPECT_FALSE(std::filesystem::exists(path));
  Brinewright::Testing::WriteFile(path, "second");
  EXPECT_EQ(spool.SetAside(), path + ".torn.2");
  Brinewright::Testing::WriteFile(path, "third");
  EXPECT_EQ(spool.SetAside(), path + ".torn.3");
  EXPECT_EQ(ReadFile(path + ".torn"), cases[std::size(cases) - 1].text);
  EXPECT_EQ(ReadFile(path + ".torn.2"), "second");
}

// The spool's file goes once the event manager has taken every event read from it, or a full
// queue has dropped the rest; never when a stop has taken them back first.
TEST(OutgoingQueue, TellsOnceWhenEveryEventFromTheSpoolIsTaken) {
  OutgoingQueue queue(3);
  EXPECT_FALSE(queue.SpoolDelivered()) << "nothing came from a spool";
  queue.PutFirst(
      {Named("k1", nullptr, WallClock::now(), true), Named("k2", nullptr, WallClock::now(), true)});
  queue.Push(Named("new"));
  const auto deliver = [&queue] {
    const OutgoingQueue::Turn turn = queue.Next(true, soon, Clock::now());
    ASSERT_TRUE(turn.head);
    queue.Delivered(turn.head, true);
  };
  deliver();
  EXPECT_FALSE(queue.SpoolDelivered());
  // Not taken: still queued.
  const OutgoingQueue::Turn failed = queue.Next(true, soon, Clock::now());
  queue.Delivered(failed.head, false);
  EXPECT_FALSE(queue.SpoolDelivered());
  deliver();
  EXPECT_TRUE(queue.SpoolDelivered());
  EXPECT_FALSE(queue.SpoolDelivered()) << "told once";
  // Dropped from a full queue counts as gone.
  queue.PutFirst({Named("k3", nullptr, WallClock::now(), true)});
  for (const char *name : {"a", "b", "c"})
    queue.Push(Named(name));
  EXPECT_TRUE(queue.SpoolDelivered());
  // Taken back by a stop: the stop writes the file itself.
  queue.TakeAll();
  queue.PutFirst({Named("k4", nullptr, WallClock::now(), true)});
  EXPECT_EQ(queue.TakeAll().size(), 1u);
  EXPECT_FALSE(queue.SpoolDelivered());
}

TEST(OnceMarks, EachPublishedEventIsRoutedOnceAndEventsOfOutsidePublishersAlways) {
  OnceMarks publisher("p");
  OnceMarks receiver("r");
  const QueuedEvent first = Named("one", &publisher);
  const QueuedEvent second = Named("two", &publisher);
  EXPECT_FALSE(receiver.Redelivered(*first->event));
  EXPECT_FALSE(receiver.Redelivered(*second->event));
  EXPECT_TRUE(receiver.Redelivered(*first->event));
  EXPECT_TRUE(receiver.Redelivered(*second->event));
  // No mark, or a body of a peer's own: never taken for a redelivery, and left as it is.
  const QueuedEvent plain = Named("plain");
  EXPECT_FALSE(receiver.Redelivered(*plain->event));
  EXPECT_FALSE(receiver.Redelivered(*plain->event));
  CosNotification::StructuredEvent own = *Named("own")->event;
  own.remainder_of_body <<= CORBA::Long(7);
  publisher.Mark(own);
  CORBA::Long body = 0;
  EXPECT_TRUE(own.remainder_of_body >>= body);
  EXPECT_EQ(body, 7);
  // A relayed event of another transceiver is marked anew by the one that sends it on.
  CosNotification::StructuredEvent relayed = *first->event;
  OnceMarks relay("relay");
  relay.Mark(relayed);
  std::string by;
  unsigned long long sequence = 0;
  ASSERT_TRUE(OnceMarks::Read(relayed.remainder_of_body, by, sequence));
  EXPECT_EQ(by, "relay");
  EXPECT_FALSE(receiver.Redelivered(relayed));
}

// A receiver remembers of each publisher its highest sequence and a window below it: every
// redelivery is still found, events that arrive out of order within the window are routed
// once each, and one older than the window is taken for a redelivery.
TEST(OnceMarks, RedeliveriesAreFoundWithAWindowBelowTheHighestSequence) {
  OnceMarks receiver("r");
  CosNotification::StructuredEvent event = *Named("e")->event;
  const auto redelivered = [&](unsigned long long sequence) {
    event.remainder_of_body <<= ("Tarvo-once p " + std::to_string(sequence)).c_str();
    return receiver.Redelivered(event);
  };
  const struct {
    const char *name;
    unsigned long long sequence;
    bool redelivered;
  } cases[] = {
      {"the first", 1, false},
      {"the first again", 1, true},
      {"the next", 2, false},
      {"after a gap", 10, false},
      {"one of the gap, late", 5, false},
      {"that one again", 5, true},
      {"the highest again", 10, true},
      {"a jump past a word of the window", 100, false},
      {"an old one across it", 2, true},
      {"a missed one across it", 3, false},
      {"that one again", 3, true},
      {"far ahead", 10000, false},
      {"one older than the window", 10, true},
      {"the oldest within the window", 10000 - OnceMarks::windowBits + 1, false},
      {"just below the window", 10000 - OnceMarks::windowBits, true},
      {"the newest again", 10000, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(redelivered(c.sequence), c.redelivered) << c.name << " (" << c.sequence << ")";
}

TEST(OnceMarks, AtTheLimitThePublisherHeardFromLongestAgoIsForgotten) {
  OnceMarks receiver("r");
  CosNotification::StructuredEvent event = *Named("e")->event;
  const auto redelivered = [&](std::size_t publisher) {
    event.remainder_of_body <<= ("Tarvo-once p" + std::to_string(publisher) + " 1").c_str();
    return receiver.Redelivered(event);
  };
  const std::size_t publishers = OnceMarks::publishersLimit + 10;
  for (std::size_t p = 0; p < publishers; ++p)
    EXPECT_FALSE(redelivered(p));
  EXPECT_EQ(receiver.PublishersRemembered(), OnceMarks::publishersLimit);
  EXPECT_TRUE(redelivered(publishers - 1)) << "the newest is remembered";
  EXPECT_FALSE(redelivered(0)) << "the oldest was forgotten";
}

} // namespace
