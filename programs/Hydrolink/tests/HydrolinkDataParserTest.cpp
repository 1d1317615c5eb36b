#include "HydrolinkDataParser.h"

#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace Brinewright::Hydrolink;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::Logger;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;

namespace {

struct Report {
  HydrolinkDataParser::EventType type;
  Lines lines;
};

ByteArray Bytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

class HydrolinkDataParserTest : public ::testing::Test {
protected:
  HydrolinkDataParserTest() {
    timers.Initialize();
    connection = parser.SubscribeResultSignal([this](HydrolinkDataParser &,
                                                     HydrolinkDataParser::EventType type,
                                                     LinesPtr lines, BytesPtr bytes) {
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_TRUE(bytes && bytes->empty());
      reports.push_back({type, *lines});
    });
  }

  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> lock(mutex);
    return reports;
  }

  RecordingLogger logger;
  HydrolinkDataParser::Timers timers{0};
  HydrolinkDataParser parser{logger, timers, 20, 0};
  Brinewright::TarvoFramework::SignalConnection connection;
  std::mutex mutex;
  std::vector<Report> reports;
};

TEST_F(HydrolinkDataParserTest, WithoutExpectationBytesAreIgnoredWithAWarning) {
  parser.Feed(Bytes("0123456789AB"), false);
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING,
                      "(HydrolinkParser) Ignoring 12 bytes because not expecting connect or ack"));
  parser.SetParsingMode(false, true);
  parser.Feed(ByteArray(), false);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(HydrolinkDataParserTest, ConnectReportCarriesTheLeadingLinesAndClearsTheFlags) {
  parser.SetParsingMode(true, true);
  parser.Feed(Bytes("AT\r\nOK\r\nCONNECT 2400 bits/sec\r\n"), false);
  const auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, HydrolinkDataParser::ET_CONNECT);
  EXPECT_EQ(got[0].lines, (Lines{"AT", "OK"}));
  parser.Feed(Bytes("x"), false);
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Ignoring 1 bytes"));
}

TEST_F(HydrolinkDataParserTest, ConnectWithoutSpeedIsAnOrdinaryLine) {
  parser.SetParsingMode(true, true);
  parser.Feed(Bytes("CONNECT\r\n>"), false);
  parser.Feed(ByteArray(), false);
  const auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, HydrolinkDataParser::ET_ACK);
  EXPECT_EQ(got[0].lines, (Lines{"CONNECT"}));
}

TEST_F(HydrolinkDataParserTest, PromptIsAnAcknowledgementOnlyAfterTheReceiveTimeout) {
  struct Case {
    const char *name;
    std::string chunk;
    bool reported;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"prompt alone after a line", "AT$BS\r\n>", true, {"AT$BS"}},
      {"prompt after text on its line", "OK>", true, {"OK"}},
      {"no prompt", "AT$BS\r\nOK", false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(mutex);
      reports.clear();
    }
    parser.SetParsingMode(false, true);
    parser.SetReceiveTimeout(50);
    parser.Feed(Bytes(c.chunk), false);
    EXPECT_TRUE(Reports().empty()) << "reported before the line went quiet";
    const bool timerRan = WaitUntil([&] {
      return logger.Count("(HydrolinkDataParser) Clearing timer on expiration") > 0 &&
             logger.Count("Clearing existing timer on reset") == 0 &&
             (!c.reported || !Reports().empty());
    });
    EXPECT_TRUE(timerRan);
    const auto got = Reports();
    if (c.reported) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].type, HydrolinkDataParser::ET_ACK);
      EXPECT_EQ(got[0].lines, c.lines);
    } else {
      EXPECT_TRUE(got.empty());
    }
    // Every expiry ends in a reset: the flags are cleared.
    parser.Feed(Bytes("z"), false);
    EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Ignoring 1 bytes"));
  }
}

// A USB adapter hands the modem's answer over a line, or 15 bytes, at a time with the line
// quiet in between: a ">" that a transfer ends inside a line is no prompt, and the answer ends
// at the prompt alone on its line.
TEST_F(HydrolinkDataParserTest, QuietInsideALineEndsNoAnswer) {
  const std::vector<std::string> messages = {"Logged blk #<7>\r\n", "AT$BS\r\n", "OK\r\n", ">"};
  for (const auto &feed : {Brinewright::Testing::RecordPerTransferFeed(messages, "\n"),
                           Brinewright::Testing::AdapterTransferFeed(messages)}) {
    SCOPED_TRACE(feed.name);
    {
      std::lock_guard<std::mutex> lock(mutex);
      reports.clear();
    }
    parser.SetParsingMode(false, true);
    parser.SetReceiveTimeout(600000); // no expiry during the test: only the quiets
    for (const std::string &read : feed.reads)
      parser.Feed(Bytes(read), false);
    const auto got = Reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, HydrolinkDataParser::ET_ACK);
    EXPECT_EQ(got[0].lines, (Lines{"Logged blk #<7>", "AT$BS", "OK"}));
  }
}

// An answer the line cuts short (gone and back, or opened inside it) is dropped, and the next is
// whole; the parser waits on, as the state that set its expectations still does. Opened inside
// the answer's last line, it cannot see that answer end: the next one goes too (the waiting
// state's tries send its command again), but nothing is joined. An answer cut by the next one's
// start, with no cut of the line, joins it: no line has a start mark.
TEST_F(HydrolinkDataParserTest, AnAnswerTheLineCutsIsDroppedNeverJoined) {
  const std::vector<std::string> messages = {"ATO\r\nCONNECT 2400 bits/sec\r\n",
                                             "AT$BS\r\nOK\r\nCONNECT 9600 bits/sec\r\n",
                                             "Logged blk #<7>\r\nCONNECT 4800 bits/sec\r\n"};
  const std::vector<Lines> answers = {{"ATO"}, {"AT$BS", "OK"}, {"Logged blk #<7>"}};
  // Inside the first line, after it, and inside the connect line (the answer's last).
  for (std::size_t cutAt : {std::size_t(2), std::size_t(7), std::size_t(20)}) {
    for (const auto &feed : Brinewright::Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      {
        std::lock_guard<std::mutex> lock(mutex);
        reports.clear();
      }
      parser.Reset();
      // The machine waits for a connect throughout: a report ends one wait, and the next
      // begins.
      parser.SetParsingMode(true, true);
      std::size_t armedAt = 0;
      Brinewright::Testing::PlayFeed(
          feed,
          [&](const std::string &read) {
            parser.Feed(Bytes(read), false);
            if (Reports().size() != armedAt) {
              armedAt = Reports().size();
              parser.SetParsingMode(true, true);
            }
          },
          [&](bool midRecord) { parser.Cut(midRecord); });
      std::vector<Lines> got;
      for (const Report &report : Reports()) {
        EXPECT_EQ(report.type, HydrolinkDataParser::ET_CONNECT);
        got.push_back(report.lines);
      }
      if (feed.name.rfind("CutNextRecordBegins", 0) == 0) {
        Lines joined;
        const std::string head = messages[1].substr(0, cutAt);
        for (std::size_t start = 0; start <= head.size();) {
          const std::size_t end = std::min(head.find("\r\n", start), head.size());
          joined.push_back(head.substr(start, end - start));
          start = end + 2;
        }
        joined.back() += answers[2].front(); // the line the cut left open
        EXPECT_EQ(got, (std::vector<Lines>{answers[0], joined}));
      } else if (feed.name.rfind("OpenedInsideRecord", 0) == 0 && cutAt == 20) {
        EXPECT_EQ(got, (std::vector<Lines>{answers[0]}));
      } else {
        EXPECT_EQ(got, (std::vector<Lines>{answers[0], answers[2]}));
      }
    }
  }
}

// Opened inside an answer that ends at the prompt: that answer is dropped, and the next prompt
// is taken.
TEST_F(HydrolinkDataParserTest, ThePromptOfACutAnswerIsDropped) {
  parser.SetParsingMode(false, true);
  parser.SetReceiveTimeout(600000); // no expiry during the test: only the quiets
  parser.Cut(true);
  parser.Feed(Bytes("BS\r\nOK\r\n>"), false);
  parser.Feed(ByteArray(), false);
  EXPECT_TRUE(Reports().empty());
  parser.Feed(Bytes("ATI\r\n>"), false);
  parser.Feed(ByteArray(), false);
  const auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, HydrolinkDataParser::ET_ACK);
  EXPECT_EQ(got[0].lines, (Lines{"ATI"}));
}

TEST_F(HydrolinkDataParserTest, ControlByteDiscardsThePartialLine) {
  parser.SetParsingMode(false, true);
  parser.Feed(Bytes("noise\x07kept\r\n>"), false);
  parser.Feed(ByteArray(), false);
  const auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lines, (Lines{"kept"}));
}

TEST_F(HydrolinkDataParserTest, LinesBeyondTheMaximumAreDropped) {
  parser.SetParsingMode(false, true);
  std::string chunk;
  for (int i = 1; i <= 22; ++i)
    chunk += "line" + std::to_string(i) + "\r\n";
  parser.Feed(Bytes(chunk + ">"), false);
  parser.Feed(ByteArray(), false);
  const auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].lines.size(), 20u);
  EXPECT_EQ(got[0].lines.back(), "line20");
}

// A modem that sends no line end cannot grow the partial line without end: every 1000
// characters are cut off as a line, as the framework's line splitter cuts them, with one
// warning for the stretch; a line end ends the episode, and the next one is told again.
TEST_F(HydrolinkDataParserTest, ALineWithoutItsEndIsCutAtTheBound) {
  const std::string warning = "(HydrolinkParser) The modem sent 1000 characters without a line end";
  parser.SetParsingMode(false, true);
  const std::string flood(5500, 'x');
  for (std::size_t at = 0; at < flood.size(); at += 7)
    parser.Feed(Bytes(flood.substr(at, 7)), false);
  EXPECT_EQ(logger.Count(warning), 1u);
  parser.Feed(Bytes("\r\nOK\r\n" + std::string(1200, 'y') + "\r\n>"), false);
  parser.Feed(ByteArray(), false);
  const auto got = Reports();
  ASSERT_EQ(got.size(), 1u);
  const Lines expected = {std::string(1000, 'x'),
                          std::string(1000, 'x'),
                          std::string(1000, 'x'),
                          std::string(1000, 'x'),
                          std::string(1000, 'x'),
                          std::string(500, 'x'),
                          "OK",
                          std::string(1000, 'y'),
                          std::string(200, 'y')};
  EXPECT_EQ(got[0].lines, expected);
  EXPECT_EQ(logger.Count(warning), 2u);
}

TEST_F(HydrolinkDataParserTest, ZeroReceiveTimeoutStartsNoTimer) {
  parser.SetParsingMode(false, true);
  parser.Feed(Bytes("AT\r\n>"), false);
  EXPECT_EQ(logger.Count("Setting timer"), 0u);
  EXPECT_TRUE(Reports().empty());
  parser.Feed(ByteArray(), false);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].lines, (Lines{"AT"}));
}

} // namespace
