#include "NereonReceivedLines.h"

#include "TarvoTesting/FramerFeeds.h"

#include <gtest/gtest.h>

#include <algorithm>

using Brinewright::Nereon::NereonReceivedLines;
using Brinewright::Testing::FramerFeed;
using Brinewright::Testing::FramerFeedsWithPauses;

namespace {

std::vector<std::string> Lines(const std::vector<std::string> &reads) {
  NereonReceivedLines framer;
  std::vector<std::string> lines;
  for (const std::string &read : reads)
    for (const std::string &line : framer.Feed(read))
      lines.push_back(line);
  return lines;
}

// However the reads cut them, the sentences come out whole with their own line ends; line
// noise comes out as lines of its own, never inside a sentence.
TEST(NereonReceivedLines, FourFeedsGiveTheLinesOfTheMessages) {
  const std::vector<std::string> messages{
      "$PDTWL,MOT,HF,2013/05/05,10:00:00.000,+000.010,-000.020,+000.030,0*3F\r\n",
      "$PDTWL,CFG,12,3,1,0*00\r\n", "$GPGGA,052020.00,4530.0000,N,00915.0000,E,1,08*XX\r\n",
      "lone CR line\r", "LF only\n"};
  const std::vector<std::string> expected = Lines({messages.begin(), messages.end()});
  ASSERT_EQ(expected, messages);
  const std::string garbage("\x00\xfe~$PD\r\r\n", 8);
  for (const FramerFeed &feed : FramerFeedsWithPauses(messages, garbage)) {
    SCOPED_TRACE(feed.name);
    std::vector<std::string> lines = Lines(feed.reads);
    if (feed.name == "GarbageBetween") {
      EXPECT_EQ(lines.front(), std::string("\x00\xfe~$PD\r", 7));
      lines.erase(std::remove_if(lines.begin(), lines.end(),
                                 [&](const std::string &line) {
                                   return garbage.find(line) != std::string::npos;
                                 }),
                  lines.end());
    }
    EXPECT_EQ(lines, expected);
  }
  for (const FramerFeed &feed : {Brinewright::Testing::RecordPerTransferFeed(messages, "\n"),
                                 Brinewright::Testing::AdapterTransferFeed(messages)}) {
    SCOPED_TRACE(feed.name);
    EXPECT_EQ(Lines(feed.reads), expected);
  }
}

// A line the line cuts short (gone and back, or opened in its middle) is dropped and the next is
// whole; a line ended by a lone CR before the cut is given whole. A line has no start mark the
// framer may rely on: one that begins again before the last ended joins it.
TEST(NereonReceivedLines, ACutLineIsDroppedNeverJoined) {
  const std::vector<std::string> messages{
      "lone CR line\r", "$PDTWL,MOT,HF,2013/05/05,10:00:00.000,+000.010,-000.020,+000.030,0*3F\r\n",
      "$PDTWL,CFG,12,3,1,0*00\r\n", "LF only\n"};
  for (std::size_t cutAt : {std::size_t(1), std::size_t(20), messages[1].size() - 2}) {
    for (const FramerFeed &feed :
         Brinewright::Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      NereonReceivedLines framer;
      std::vector<std::string> lines;
      const auto add = [&](const std::vector<std::string> &more) {
        lines.insert(lines.end(), more.begin(), more.end());
      };
      Brinewright::Testing::PlayFeed(
          feed, [&](const std::string &read) { add(framer.Feed(read)); },
          [&](bool midRecord) { add(framer.Cut(midRecord)); });
      if (feed.name.rfind("CutNextRecordBegins", 0) == 0)
        EXPECT_EQ(lines,
                  (std::vector<std::string>{messages[0], messages[1].substr(0, cutAt) + messages[2],
                                            messages[3]}));
      else
        EXPECT_EQ(lines, Brinewright::Testing::AllBut(messages, 1));
    }
  }
}

TEST(NereonReceivedLines, ALineWithoutEndIsCutAtTheMaximumLength) {
  NereonReceivedLines framer;
  const std::string endless(2 * NereonReceivedLines::MaxLineLength + 5, 'x');
  const std::vector<std::string> lines = framer.Feed(endless);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), NereonReceivedLines::MaxLineLength);
  EXPECT_EQ(framer.Feed("\r\n"), std::vector<std::string>{"xxxxx\r\n"});
}

TEST(NereonReceivedLines, TheTextWithoutItsLineEnd) {
  EXPECT_EQ(NereonReceivedLines::WithoutLineEnd("$A*00\r\n"), "$A*00");
  EXPECT_EQ(NereonReceivedLines::WithoutLineEnd("$A*00\r"), "$A*00");
  EXPECT_EQ(NereonReceivedLines::WithoutLineEnd("\r\n"), "");
}

} // namespace
