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
