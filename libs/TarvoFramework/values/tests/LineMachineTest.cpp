#include "TarvoFramework/values/LineMachine.h"

#include "TarvoTesting/FramerFeeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Brinewright::TarvoFramework;

namespace {

// One step of a case: feed these bytes, or call Reset, or Cut.
enum class Call { Feed, Reset, Cut, CutInside };
struct Step {
  std::string bytes;
  Call call = Call::Feed;
};

Step Reset() {
  return Step{"", Call::Reset};
}
Step Cut() {
  return Step{"", Call::Cut};
}
Step CutInside() {
  return Step{"", Call::CutInside};
}

struct Case {
  const char *name;
  std::vector<Step> steps;
  std::vector<std::string> lines;
};

ByteArray Bytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

// With openings, the opening's line is listed too, marked as "opening: ".
std::vector<std::string> LinesOf(const std::vector<Step> &steps, bool openings = false) {
  LineMachine machine;
  std::vector<std::string> lines;
  for (const Step &step : steps) {
    if (step.call == Call::Reset)
      machine.Reset();
    else if (step.call == Call::Cut || step.call == Call::CutInside)
      machine.Cut(step.call == Call::CutInside);
    else if (!openings)
      machine.Feed(Bytes(step.bytes), lines);
    else {
      std::vector<std::string> fed;
      std::string opening;
      if (machine.Feed(Bytes(step.bytes), fed, &opening))
        lines.push_back("opening: " + opening);
      lines.insert(lines.end(), fed.begin(), fed.end());
    }
  }
  return lines;
}

const std::string A1000(1000, 'a');

} // namespace

TEST(LineMachineTest, SplitsLinesAsTheTableSays) {
  const std::vector<Case> cases = {
      {"CR LF and LF", {{"AB\r\nCD\n"}}, {"AB", "CD"}},
      {"two CRs", {{"\r\r"}}, {"", ""}},
      {"two LFs", {{"\n\n"}}, {"", ""}},
      {"CR LF is one end", {{"\r\n"}}, {""}},
      {"LF CR is two ends", {{"\n\r"}}, {"", ""}},
      {"CR LF across feeds", {{"AB\r"}, {"\nCD\r"}}, {"AB", "CD"}},
      {"LF only in the second feed", {{"AB"}, {"\n"}}, {"AB"}},
      {"1000 characters cut", {{A1000}}, {A1000}},
      {"2500 characters", {{std::string(2500, 'a')}}, {A1000, A1000}},
      {"1000 then CR LF", {{A1000 + "\r\n"}}, {A1000, ""}},
      {"999 then CR", {{std::string(999, 'a') + "\r"}}, {std::string(999, 'a')}},
      {"1000 across feeds", {{std::string(600, 'a')}, {std::string(400, 'a') + "b"}}, {A1000}},
      {"Reset drops the partial line", {{"AB"}, Reset(), {"CD\r"}}, {"CD"}},
      {"pending CR survives Reset", {{"\r"}, Reset(), {"\n"}}, {""}},
      {"NUL is kept", {{std::string("A\0B\n", 4)}}, {std::string("A\0B", 3)}},
      {"empty block does nothing", {{""}}, {}},
      {"high bytes are kept", {{"\xFF\x80\n"}}, {"\xFF\x80"}},
      {"Cut drops the partial line", {{"AB"}, Cut(), {"CD\r"}}, {"CD"}},
      {"Cut forgets a pending CR", {{"AB\r"}, Cut(), {"\nCD\n"}}, {"AB", "", "CD"}},
      {"Cut inside skips to the line end", {{"AB"}, CutInside(), {"ail\r\nCD\n"}}, {"CD"}},
      {"Cut inside at a line end skips it only", {CutInside(), {"\nCD\n"}}, {"CD"}},
      {"Cut inside takes CR LF as one end", {CutInside(), {"x\r"}, {"\nCD\n"}}, {"CD"}},
      {"Cut inside skips no more than a line", {CutInside(), {A1000 + "CD\n"}}, {"CD"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(LinesOf(c.steps), c.lines) << c.name;
}

// A feed appends to the caller's list and leaves what it held; one that ends no line adds
// nothing.
TEST(LineMachineTest, FeedAppendsToTheCallersList) {
  LineMachine machine;
  std::vector<std::string> lines = {"held"};
  machine.Feed(Bytes("par"), lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"held"}));
  machine.Feed(Bytes("tial\nnext\r"), lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"held", "partial", "next"}));
}

// The lines of every line-oriented listener (the instrument drivers, the dial-up modem, the
// tag receiver) come out the same however the reads fall, a line per transfer or an adapter's
// 15 bytes with the listener's empty block after each included: only a line end ends a line.
// Line noise is a line of its own and never joins a message's line.
TEST(LineMachineTest, TheFeedsGiveThePerLineResult) {
  const std::vector<std::string> messages = {"first line\r\n", "second\n", "third\r",
                                             A1000.substr(0, 999) + "\r\n"};
  std::vector<std::string> expected;
  for (const std::string &message : messages)
    for (const std::string &line : LinesOf({{message}}))
      expected.push_back(line);
  const std::string noise = "\x7F\x11~noise";
  std::vector<Brinewright::Testing::FramerFeed> feeds =
      Brinewright::Testing::FramerFeeds(messages, noise + "\r\n");
  feeds.push_back(Brinewright::Testing::RecordPerTransferFeed(messages, "\r"));
  feeds.push_back(Brinewright::Testing::AdapterTransferFeed(messages));
  for (const auto &feed : feeds) {
    std::vector<Step> steps;
    for (const std::string &read : feed.reads)
      steps.push_back({read});
    std::vector<std::string> lines = LinesOf(steps);
    lines.erase(std::remove(lines.begin(), lines.end(), noise), lines.end());
    EXPECT_EQ(lines, expected) << feed.name;
  }
}

std::vector<std::string> LinesOfFeed(const Brinewright::Testing::FramerFeed &feed) {
  std::vector<Step> steps;
  Brinewright::Testing::PlayFeed(
      feed, [&](const std::string &read) { steps.push_back({read}); },
      [&](bool midRecord) { steps.push_back(midRecord ? CutInside() : Cut()); });
  return LinesOf(steps);
}

// A line the line cuts short is never joined to the next: gone and back, or opened inside it.
// Without a start mark a splitter cannot see a line that begins again before the last one
// ended: it joins the two, and the reader refuses what does not read as one record.
TEST(LineMachineTest, ACutLineIsNeverJoinedToTheNext) {
  const std::vector<std::string> messages = {"first line\r\n", "second line\n", "third\r\n",
                                             "fourth\n"};
  const std::vector<std::string> whole = {"first line", "second line", "third", "fourth"};
  using namespace Brinewright::Testing;
  for (std::size_t cutAt : {1u, 4u, 11u}) {
    EXPECT_EQ(LinesOfFeed(CutLineGoneAndBackFeed(messages, 1, cutAt)), AllBut(whole, 1)) << cutAt;
    EXPECT_EQ(LinesOfFeed(OpenedInsideRecordFeed(messages, 1, cutAt)), AllBut(whole, 1)) << cutAt;
    EXPECT_EQ(
        LinesOfFeed(CutNextRecordBeginsFeed(messages, 1, cutAt)),
        (std::vector<std::string>{"first line", messages[1].substr(0, cutAt) + "third", "fourth"}))
        << cutAt;
  }
}

// The opening's line is never a line handed out, as its start may lie before the opening; a
// dialogue that asks for it gets it to judge by its content: the answer of a silent instrument
// to the first command is that line.
TEST(LineMachineTest, TheOpeningsLineIsOnlyAnAnswer) {
  const Case cases[] = {
      {"an answer after the opening", {CutInside(), {"OK\r\n"}, {"next\r\n"}}, {"next"}},
      {"a tail after the opening", {CutInside(), {"781, 4.4"}, {"\r\n1, 2, 3\n"}}, {"1, 2, 3"}},
      {"a CR LF pair across blocks", {CutInside(), {"tail\r"}, {"\nnext\r"}}, {"next"}},
      {"the cap ends it", {CutInside(), {A1000 + "b\n"}}, {"b"}},
      {"a hang-up before its end", {CutInside(), {"tai"}, Cut(), {"whole\n"}}, {"whole"}},
  };
  const std::vector<std::string> openings[] = {
      {"opening: OK", "next"},
      {"opening: 781, 4.4", "1, 2, 3"},
      {"opening: tail", "next"},
      {"opening: " + A1000, "b"},
      {"whole"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(LinesOf(cases[i].steps), cases[i].lines) << cases[i].name;
    EXPECT_EQ(LinesOf(cases[i].steps, true), openings[i]) << cases[i].name;
  }
}
