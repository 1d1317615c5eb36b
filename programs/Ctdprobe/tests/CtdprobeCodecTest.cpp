#include "CtdprobeCodec.h"

#include "TarvoTesting/FramerFeeds.h"

#include <gtest/gtest.h>

#include <algorithm>

using Brinewright::Ctdprobe::CtdprobeAnswer;
using Brinewright::Ctdprobe::CtdprobeReceiveFramer;
using Brinewright::Ctdprobe::CtdprobeSampleLine;
using Brinewright::Testing::AdapterTransferFeed;
using Brinewright::Testing::FramerFeed;
using Brinewright::Testing::FramerFeedsWithPauses;
using Brinewright::Testing::RecordPerTransferFeed;

namespace {

const std::size_t cap = 4096;

// The units of the reads as the sensor cuts them: an empty read is the line going quiet, which
// ends nothing; the line's close at the end hands on what is held.
std::vector<std::string> Units(const std::vector<std::string> &reads) {
  CtdprobeReceiveFramer framer(cap);
  std::vector<std::string> units;
  for (const std::string &read : reads)
    framer.Feed(read, units);
  framer.Flush(units);
  return units;
}

// Every feed of the messages: the four, the paused one, the one of a record per transfer with
// the line quiet after each, and the one of an adapter's 15-byte transfers with quiet after each.
std::vector<FramerFeed> AllFeeds(const std::vector<std::string> &messages,
                                 const std::string &garbage) {
  std::vector<FramerFeed> feeds = FramerFeedsWithPauses(messages, garbage);
  feeds.push_back(RecordPerTransferFeed(messages, "\n"));
  feeds.push_back(AdapterTransferFeed(messages));
  return feeds;
}

const std::string noiseLine = "\x01~ noise\r\n";
const std::string sample1 = "   10.2500,  12.5123,  4.10321,  3457.700\r\n";
const std::string sample2 = "   10.5000,  12.5246,  4.10642\r\n";
const std::string sample3 = "   10.7500,  12.5369,  4.10963,  3459.700\r\n";

struct FeedCase {
  const char *name;
  std::vector<std::string> messages;
  std::vector<std::string> units; // what the messages are cut into
};

// A line is a unit, and the prompt that starts a line is one. However the reads cut the stream
// and wherever the line goes quiet, the units are those of the messages; noise is a unit of its
// own.
TEST(CtdprobeReceiveFramer, EveryFeedGivesTheUnitsOfTheMessages) {
  const FeedCase cases[] = {
      {"sample lines streamed while logging",
       {sample1, sample2, "status = logging\r\n", sample3},
       {sample1, sample2, "status = logging\r\n", sample3}},
      {"answers ended by the prompt",
       {"ds\r\nCtdProbe V 2.5.2\r\nstatus = not logging\r\nS>",
        "start\r\n\r\n<!--start logging-->\r\nS>", "qs\r\n"},
       {"ds\r\n", "CtdProbe V 2.5.2\r\n", "status = not logging\r\n", "S>", "start\r\n", "\r\n",
        "<!--start logging-->\r\n", "S>", "qs\r\n"}},
      {"a sample inside an answer, a prompt followed by a sample",
       {"ds\r\n", "SERIAL NO. 01906001\r\n", sample1, "status = logging\r\nS>", sample2},
       {"ds\r\n", "SERIAL NO. 01906001\r\n", sample1, "status = logging\r\n", "S>", sample2}},
  };
  for (const FeedCase &c : cases) {
    ASSERT_EQ(Units(c.messages), c.units) << c.name;
    for (const FramerFeed &feed : AllFeeds(c.messages, noiseLine)) {
      SCOPED_TRACE(std::string(c.name) + ", " + feed.name);
      std::vector<std::string> units = Units(feed.reads);
      if (feed.name == "GarbageBetween") {
        EXPECT_EQ(std::count(units.begin(), units.end(), noiseLine),
                  std::ptrdiff_t(c.messages.size() + 1));
        units.erase(std::remove(units.begin(), units.end(), noiseLine), units.end());
      }
      EXPECT_EQ(units, c.units);
    }
  }
}

// A sample line the line cuts short (gone and back, or opened in the middle of it) is dropped
// and never joined to the next line: no unit is made of its bytes. A line has no start mark, so
// one that begins again before the last ended joins it: what a framer cannot see.
TEST(CtdprobeReceiveFramer, ACutLineIsDroppedNeverJoined) {
  using namespace Brinewright::Testing;
  const std::vector<std::string> messages = {sample1, sample2, sample3, "S>"};
  for (std::size_t cutAt : {1u, 11u, 20u}) {
    for (const FramerFeed &feed :
         {CutLineGoneAndBackFeed(messages, 1, cutAt), OpenedInsideRecordFeed(messages, 1, cutAt),
          CutNextRecordBeginsFeed(messages, 1, cutAt)}) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      CtdprobeReceiveFramer framer(cap);
      std::vector<std::string> units;
      PlayFeed(
          feed, [&](const std::string &read) { framer.Feed(read, units); },
          [&](bool midRecord) { framer.Cut(midRecord); });
      framer.Cut(false); // the port's close
      if (feed.name == "CutNextRecordBegins")
        EXPECT_EQ(units,
                  (std::vector<std::string>{sample1, sample2.substr(0, cutAt) + sample3, "S>"}));
      else
        EXPECT_EQ(units, AllBut(messages, 1));
    }
  }
  // The tail of a line skipped after an opening is held up to the cap only.
  CtdprobeReceiveFramer framer(cap);
  std::vector<std::string> units;
  framer.Cut(true);
  framer.Feed(std::string(3 * cap, 'x'), units);
  EXPECT_EQ(0u, framer.Held());
  framer.Feed("x\r\n" + sample1, units);
  EXPECT_EQ(units, std::vector<std::string>{sample1});
}

// A prompt is known by its two bytes at the start of a line, wherever the reads cut them; the
// same bytes inside a line, or a line that begins with "S" alone, are no prompt. Unended text
// waits for its end however long the line is quiet, up to the cap.
TEST(CtdprobeReceiveFramer, PromptsAndUnendedText) {
  const struct {
    const char *name;
    std::vector<std::string> reads;
    std::vector<std::string> units; // before the line's close
  } cases[] = {
      {"a prompt cut between its bytes", {"\r\nS", "", ">"}, {"\r\n", "S>"}},
      {"a prompt, then a sample on its line", {"S>" + sample1}, {"S>", sample1}},
      {"two prompts", {"S>S>"}, {"S>", "S>"}},
      {"a word that begins with S", {"S", "ERIAL NO. 1\r\n"}, {"SERIAL NO. 1\r\n"}},
      {"the prompt's bytes inside a line", {"x S>\r\n"}, {"x S>\r\n"}},
      {"a sample line paused in",
       {"   10.25, 12.5", "", "", ", 4.1", "", "\r\n"},
       {"   10.25, 12.5, 4.1\r\n"}},
      {"an unended line", {"   10.25, 12.5", ""}, {}},
  };
  for (const auto &c : cases) {
    CtdprobeReceiveFramer framer(cap);
    std::vector<std::string> units;
    for (const std::string &read : c.reads)
      framer.Feed(read, units);
    EXPECT_EQ(units, c.units) << c.name;
  }
  CtdprobeReceiveFramer framer(cap);
  std::vector<std::string> units;
  framer.Feed(std::string(cap - 1, 'x'), units);
  EXPECT_TRUE(units.empty());
  EXPECT_EQ(cap - 1, framer.Held());
  framer.Feed("yz\r\n", units);
  EXPECT_EQ(units, std::vector<std::string>{std::string(cap - 1, 'x') + "yz\r\n"})
      << "a line whose end has come is whole";
  units.clear();
  framer.Feed(std::string(cap - 1, 'x'), units);
  framer.Feed("yz", units);
  EXPECT_EQ(units, std::vector<std::string>{std::string(cap - 1, 'x') + "yz"})
      << "unended text goes out at the cap";
  EXPECT_EQ(0u, framer.Held());
}

// A received line as a sample line: noise and prompts before the first field are skipped, text
// is no sample line, and a sample needs pressure, temperature and conductivity: three fields or
// more, the oxygen sensor's output fourth, any further field ignored.
TEST(CtdprobeSampleLine, SkipsNoiseAndCountsTheFields) {
  const std::string line = "   10.2500,  12.5123,  4.10321,  3457.700";
  const struct {
    const char *name;
    std::string text;
    std::string fields; // empty: no sample line
    std::size_t count;
  } cases[] = {
      {"a sample line", line + "\r\n", line.substr(3), 4},
      {"without oxygen", "10.25, 12.5, 4.1", "10.25, 12.5, 4.1", 3},
      {"a noise byte", "\x7f" + line, line.substr(3), 4},
      {"bytes outside ASCII", "\xff\xfe" + line.substr(3), line.substr(3), 4},
      {"a prompt", "S>" + line, line.substr(3), 4},
      {"a stray sign", "~- 10.25, 12.5, 4.1", "10.25, 12.5, 4.1", 3},
      {"a negative pressure", "-0.12, 12.5, 4.1", "-0.12, 12.5, 4.1", 3},
      {"a point first", ".5, 12.5, 4.1", ".5, 12.5, 4.1", 3},
      {"the tail of a cut line", " 4.10321,  3457.700", "4.10321,  3457.700", 2},
      {"five fields", "1, 2, 3, 4, 5", "1, 2, 3, 4, 5", 5},
      {"a reply line", "vbatt = 12.4, vlith = 8.6", "", 0},
      {"an echo", "ds", "", 0},
      {"a message", "<!--start logging-->", "", 0},
      {"noise alone", "\x01~ noise", "", 0},
      {"empty", "", "", 0},
  };
  for (const auto &c : cases) {
    const CtdprobeSampleLine read(c.text);
    EXPECT_EQ(c.fields, read.fields) << c.name;
    EXPECT_EQ(!c.fields.empty(), read.IsSampleLine()) << c.name;
    EXPECT_EQ(c.count, read.fieldCount) << c.name;
  }
  EXPECT_TRUE(CtdprobeSampleLine("10.25, 12.5, 4.1").HoldsASample());
  EXPECT_TRUE(CtdprobeSampleLine(line).HoldsASample());
  EXPECT_TRUE(CtdprobeSampleLine("1, 2, 3, 4, 5").HoldsASample());
  EXPECT_FALSE(CtdprobeSampleLine("12.5, 4.1").HoldsASample());
  EXPECT_FALSE(CtdprobeSampleLine("ds").HoldsASample());
}

// One exchange as the instrument sends it, line by line, with what the dialogue makes of it.
struct ExchangeCase {
  const char *name;
  std::string command; // empty: no echo awaited
  bool untilPrompt;
  std::vector<std::string> sent;      // the instrument's lines, the last one unended or not
  std::string text;                   // the answer
  std::vector<std::string> samples;   // the sample lines passed on, in order
  std::vector<std::string> following; // units after the answer's end, left to others
};

struct ExchangeOutcome {
  bool ended = false;
  std::string text;
  std::vector<std::string> samples;
  std::vector<std::string> others; // passed on, not sample lines
  std::vector<std::string> following;
};

ExchangeOutcome Exchange(const ExchangeCase &c, const std::vector<std::string> &reads) {
  CtdprobeAnswer answer(c.command, c.untilPrompt, CtdprobeAnswer::AnswersWithSamples(c.command));
  ExchangeOutcome outcome;
  for (const std::string &unit : Units(reads)) {
    if (answer.Ended()) {
      outcome.following.push_back(unit);
      continue;
    }
    std::vector<std::string> passOn;
    answer.Take(unit, passOn);
    for (const std::string &text : passOn)
      (CtdprobeSampleLine(text).IsSampleLine() ? outcome.samples : outcome.others).push_back(text);
  }
  outcome.ended = answer.Ended();
  outcome.text = answer.Text();
  return outcome;
}

const std::string statusLines = "CtdProbe V 2.5.2  SERIAL NO. 01906001\r\n"
                                "vbatt = 12.4, vlith = 8.6\r\n";

// An answer runs from its echo to its prompt, whatever the quiet between: an instrument that
// pauses after each line, an adapter's transfers. A sample line inside it, also after an end
// tag, is passed on as a sample, once and in order, and is no part of the answer; what comes
// before the echo is passed on; a command answered with samples keeps its sample lines.
TEST(CtdprobeAnswer, AnAnswerEndsAtItsOwnEndHoweverItArrives) {
  const ExchangeCase cases[] = {
      {"status with samples inside",
       "ds",
       true,
       {sample1, "ds\r\n", "CtdProbe V 2.5.2  SERIAL NO. 01906001\r\n", sample2,
        "vbatt = 12.4, vlith = 8.6\r\n", sample3, "\r\n", "S>"},
       statusLines + "\r\n",
       {sample1, sample2, sample3},
       {}},
      {"status data with a sample after its end tag",
       "getsd",
       true,
       {"getsd\r\n", "<StatusData DeviceType='CtdProbe'>\r\n",
        "<LoggingState>logging</LoggingState>\r\n", "</StatusData>\r\n", sample1, "S>", sample2},
       "<StatusData DeviceType='CtdProbe'>\r\n<LoggingState>logging</LoggingState>\r\n"
       "</StatusData>\r\n",
       {sample1},
       {sample2}},
      {"a setting, its prompt at once",
       "autorun=n",
       true,
       {"autorun=n\r\n", "\r\n", "S>"},
       "\r\n",
       {},
       {}},
      {"a late prompt before the echo is no answer",
       "interval=1",
       true,
       {"\r\n", "S>", "interval=1\r\n", sample1, "\r\n", "S>"},
       "\r\n",
       {sample1},
       {}},
      {"no prompt awaited", "qs", false, {"qs\r\n", sample1}, "", {}, {sample1}},
      {"a sample taken now",
       "ts",
       true,
       {sample1, "ts\r\n", sample2, "\r\n", "S>"},
       sample2 + "\r\n",
       {sample1},
       {}},
      {"the logging check's status, no echo awaited",
       "",
       true,
       {"ds\r\n", statusLines, sample2, "status = logging\r\n", "S>"},
       "ds\r\n" + statusLines + "status = logging\r\n",
       {sample2},
       {}},
  };
  for (const ExchangeCase &c : cases) {
    const ExchangeOutcome whole = Exchange(c, {c.sent});
    ASSERT_TRUE(whole.ended) << c.name;
    EXPECT_EQ(c.text, whole.text) << c.name;
    EXPECT_EQ(c.samples, whole.samples) << c.name;
    EXPECT_EQ(c.following, whole.following) << c.name;
    for (const FramerFeed &feed : AllFeeds(c.sent, noiseLine)) {
      if (feed.name == "GarbageBetween")
        continue; // noise inside an answer is the answer's: the framer's test covers it
      SCOPED_TRACE(std::string(c.name) + ", " + feed.name);
      const ExchangeOutcome outcome = Exchange(c, feed.reads);
      EXPECT_TRUE(outcome.ended);
      EXPECT_EQ(whole.text, outcome.text);
      EXPECT_EQ(whole.samples, outcome.samples);
      EXPECT_EQ(whole.others, outcome.others);
      EXPECT_EQ(whole.following, outcome.following);
    }
  }
}

// The echo is its own line: noise before it is passed on, but a line that merely ends in the
// command's letters is no echo; without its prompt an answer has not ended.
TEST(CtdprobeAnswer, TheEchoAndTheEnd) {
  CtdprobeAnswer answer("ds", true, false);
  std::vector<std::string> passOn;
  EXPECT_FALSE(answer.Take("loads\r\n", passOn));
  EXPECT_FALSE(answer.EchoSeen());
  EXPECT_FALSE(answer.Take("\x01~ds\r\n", passOn));
  EXPECT_TRUE(answer.EchoSeen());
  EXPECT_EQ(passOn, (std::vector<std::string>{"loads\r\n", "\x01~"}));
  EXPECT_FALSE(answer.Take("status = logging\r\n", passOn));
  EXPECT_FALSE(answer.Take("\r\n", passOn));
  EXPECT_FALSE(answer.Ended()) << "a line end is no prompt";
  EXPECT_TRUE(answer.Take("S>", passOn));
  EXPECT_EQ("status = logging\r\n\r\n", answer.Text());

  CtdprobeAnswer status(std::string(), true, false);
  passOn.clear();
  EXPECT_TRUE(status.Take("S>", passOn));
  status.Reopen(passOn);
  EXPECT_FALSE(status.Ended());
  EXPECT_FALSE(status.Take("status = not logging\r\n", passOn));
  EXPECT_TRUE(status.Take("S>", passOn));
  EXPECT_EQ("status = not logging\r\n", status.Text());
  EXPECT_TRUE(passOn.empty());
}

TEST(CtdprobeAnswer, CommandsAnsweredWithSamples) {
  for (const char *command : {"ts", "PTS", "tp", "sl", "slp", "tsn:5", "uc3", "UC10"})
    EXPECT_TRUE(CtdprobeAnswer::AnswersWithSamples(command)) << command;
  for (const char *command : {"ds", "getsd", "start", "stop", "tsx", "slx", "t", "", "qs"})
    EXPECT_FALSE(CtdprobeAnswer::AnswersWithSamples(command)) << command;
}

} // namespace
