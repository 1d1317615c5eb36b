#include "HostlinkLib/codec/HDLCParser.h"
#include "HostlinkLib/codec/PayloadMessage.h"

#include "TarvoTesting/FramerFeeds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace Brinewright::Hostlink {
namespace {

using Bytes = std::vector<uint8_t>;
using TarvoFramework::ByteArray;

// Feeds the stream in chunks of the given size (0: whole) and collects every frame.
std::vector<Bytes> Decode(const Bytes &stream, std::size_t chunk, uint32_t maxLength) {
  ByteArray frame;
  HDLCParser parser(frame, maxLength);
  std::vector<Bytes> frames;
  const std::size_t step = chunk == 0 ? stream.size() : chunk;
  for (std::size_t start = 0; start < stream.size(); start += step) {
    const ByteArray input(stream.begin() + start,
                          stream.begin() + std::min(stream.size(), start + step));
    uint32_t offset = 0;
    while (offset < input.size()) {
      offset += parser.Feed(input, offset);
      if (parser.IsComplete())
        frames.emplace_back(frame.begin(), frame.end());
    }
  }
  return frames;
}

// The same through FeedHolding, as the frame port reads: each read fed once, then the held
// bytes until no frame comes of them.
std::vector<Bytes> DecodeHolding(const Bytes &stream, std::size_t chunk, uint32_t maxLength) {
  ByteArray frame;
  HDLCParser parser(frame, maxLength);
  std::vector<Bytes> frames;
  const std::size_t step = chunk == 0 ? stream.size() : chunk;
  for (std::size_t start = 0; start < stream.size(); start += step) {
    ByteArray input(stream.begin() + start, stream.begin() + std::min(stream.size(), start + step));
    for (;;) {
      parser.FeedHolding(input);
      input.clear();
      if (!parser.IsComplete())
        break;
      frames.emplace_back(frame.begin(), frame.end());
    }
    EXPECT_FALSE(parser.HoldsBytes());
  }
  return frames;
}

// The reads of a feed, each fed once through FeedHolding and then its held bytes until no
// frame comes of them.
std::vector<Bytes> DecodeReads(const std::vector<std::string> &reads, uint32_t maxLength) {
  ByteArray frame;
  HDLCParser parser(frame, maxLength);
  std::vector<Bytes> frames;
  for (const std::string &read : reads) {
    ByteArray input(read.begin(), read.end());
    for (;;) {
      parser.FeedHolding(input);
      input.clear();
      if (!parser.IsComplete())
        break;
      frames.emplace_back(frame.begin(), frame.end());
    }
  }
  return frames;
}

struct DecodeCase {
  const char *name;
  Bytes stream;
  std::vector<Bytes> frames;
};

class HostlinkHDLCDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HostlinkHDLCDecode, WholeByteByByteAndInOddChunks) {
  const DecodeCase &c = GetParam();
  for (std::size_t chunk : {0u, 1u, 3u})
    EXPECT_EQ(Decode(c.stream, chunk, 16), c.frames) << "chunk " << chunk;
}

TEST_P(HostlinkHDLCDecode, HoldingTheBytesAfterEachFrame) {
  const DecodeCase &c = GetParam();
  for (std::size_t chunk : {0u, 1u, 3u})
    EXPECT_EQ(DecodeHolding(c.stream, chunk, 16), c.frames) << "chunk " << chunk;
}

INSTANTIATE_TEST_SUITE_P(
    Hostlink, HostlinkHDLCDecode,
    ::testing::Values(
        DecodeCase{"Plain", {0x7E, 0x04, 0x00, 0xAA, 0xBB}, {{0x04, 0x00, 0xAA, 0xBB}}},
        DecodeCase{
            "NoiseBeforeFrame", {0x11, 0x7D, 0x22, 0x7E, 0x03, 0x00, 0xAA}, {{0x03, 0x00, 0xAA}}},
        DecodeCase{"FlagInsideFrameStartsTheNextFrame",
                   {0x7E, 0x04, 0x00, 0x7E, 0x03, 0x00, 0xAA},
                   {{0x03, 0x00, 0xAA}}},
        DecodeCase{"FlagAfterEscapeStartsTheNextFrame",
                   {0x7E, 0x04, 0x00, 0x7D, 0x7E, 0x03, 0x00, 0xAA},
                   {{0x03, 0x00, 0xAA}}},
        DecodeCase{"FlagAfterTheFirstLengthByteStartsTheNextFrame",
                   {0x7E, 0x04, 0x7E, 0x03, 0x00, 0xAA},
                   {{0x03, 0x00, 0xAA}}},
        DecodeCase{"EscapedFlagAndEscape",
                   {0x7E, 0x05, 0x00, 0x7D, 0x5E, 0x7D, 0x5D, 0x01},
                   {{0x05, 0x00, 0x7E, 0x7D, 0x01}}},
        DecodeCase{"BadEscapeDropsFrameUntilNextFlag",
                   {0x7E, 0x04, 0x00, 0x7D, 0x11, 0x03, 0x00, 0xAA, 0x7E, 0x04, 0x00, 0xCC, 0xDD},
                   {{0x04, 0x00, 0xCC, 0xDD}}},
        DecodeCase{"LengthZeroDropped",
                   {0x7E, 0x00, 0x00, 0xAA, 0x7E, 0x03, 0x00, 0xCC},
                   {{0x03, 0x00, 0xCC}}},
        DecodeCase{"LengthOneDropped",
                   {0x7E, 0x01, 0x00, 0xAA, 0x7E, 0x03, 0x00, 0xCC},
                   {{0x03, 0x00, 0xCC}}},
        DecodeCase{"LengthOverMaximumDropped",
                   {0x7E, 0x11, 0x00, 0xAA, 0x7E, 0x03, 0x00, 0xCC},
                   {{0x03, 0x00, 0xCC}}},
        DecodeCase{"LengthAtMaximum",
                   {0x7E, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                   {{0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}},
        DecodeCase{"LengthTwoCompletesAtOnce", {0x7E, 0x02, 0x00}, {{0x02, 0x00}}},
        DecodeCase{"TwoFramesBackToBack",
                   {0x7E, 0x03, 0x00, 0xAA, 0x7E, 0x03, 0x00, 0xBB},
                   {{0x03, 0x00, 0xAA}, {0x03, 0x00, 0xBB}}},
        DecodeCase{"TruncatedFrame", {0x7E, 0x05, 0x00, 0xAA}, {}},
        DecodeCase{"EscapedLengthByte", {0x7E, 0x7D, 0x5E, 0x00}, {}}),
    [](const ::testing::TestParamInfo<DecodeCase> &info) { return info.param.name; });

// The board's frames come out the same however the link delivers them: a byte at a time,
// many in one read, without a pause, or with line noise between them.
TEST(HostlinkHDLCParser, TheFourFeedsGiveThePerFrameResult) {
  const auto framesOf = [](const std::vector<std::string> &reads) {
    ByteArray frame;
    HDLCParser parser(frame, 560);
    std::vector<Bytes> frames;
    for (const std::string &read : reads) {
      const ByteArray input(read.begin(), read.end());
      for (uint32_t offset = 0; offset < input.size();) {
        offset += parser.Feed(input, offset);
        if (parser.IsComplete())
          frames.emplace_back(frame.begin(), frame.end());
      }
    }
    return frames;
  };
  const std::vector<std::string> messages = {std::string("\x7E\x04\x00\x7D\x5E\x01", 6),
                                             std::string("\x7E\x04\x00\xAA\xBB", 5),
                                             std::string("\x7E\x03\x00\x7D\x5D", 5)};
  std::vector<Bytes> expected;
  for (const std::string &message : messages)
    for (const Bytes &frame : framesOf({message}))
      expected.push_back(frame);
  ASSERT_EQ(expected.size(), 3u);
  for (const auto &feed : Testing::FramerFeeds(messages, "\x11\x22\x33\x7D\x11"))
    EXPECT_EQ(framesOf(feed.reads), expected) << feed.name;
}

// The line going quiet, as the frame port tells the parser when a wait ends without a byte: a
// frame in progress is kept, since its length says more is to come. So frames sent one per
// transfer, or in a USB adapter's transfers of 15 bytes with the line quiet after each, come out
// whole; a quiet right after a flag or an escape included.
TEST(HostlinkHDLCParser, QuietInsideAFrameEndsNoFrame) {
  const auto framesOf = [](const std::vector<std::string> &reads) {
    ByteArray frame;
    HDLCParser parser(frame, 560);
    std::vector<Bytes> frames;
    for (const std::string &read : reads) {
      if (read.empty())
        continue; // the line went quiet
      const ByteArray input(read.begin(), read.end());
      for (uint32_t offset = 0; offset < input.size();) {
        offset += parser.Feed(input, offset);
        if (parser.IsComplete())
          frames.emplace_back(frame.begin(), frame.end());
      }
    }
    return frames;
  };
  Bytes body = {0x2A, 0x00, 0x7E, 0x7D};
  for (uint8_t i = 0; body.size() < 0x2A; ++i)
    body.push_back(static_cast<uint8_t>(i * 9));
  ByteArray wire;
  StuffHDLCFrame(ByteArray(body.begin(), body.end()), wire);
  const std::vector<std::string> messages = {std::string(wire.begin(), wire.end()),
                                             std::string("\x7E\x04\x00\xAA\xBB", 5),
                                             std::string("\x7E\x03\x00\x7D\x5D", 5)};
  const std::vector<Bytes> expected = {body, {0x04, 0x00, 0xAA, 0xBB}, {0x03, 0x00, 0x7D}};
  // A frame has no end mark: each is a transfer of its own.
  const std::vector<Testing::FramerFeed> feeds = {
      Testing::RecordPerTransferFeed(messages, "no end mark"),
      Testing::AdapterTransferFeed(messages), Testing::RecordPerTransferFeed(messages, "\x7E"),
      Testing::PauseInsideFeed(messages, 1), Testing::PauseInsideFeed(messages, 4)};
  for (std::size_t i = 0; i < feeds.size(); ++i)
    EXPECT_EQ(framesOf(feeds[i].reads), expected) << feeds[i].name << " (feed " << i << ")";
}

TEST(HostlinkHDLCParser, FeedReportsBytesConsumedUpToTheEndOfTheFrame) {
  ByteArray frame;
  HDLCParser parser(frame, 560);
  const Bytes stream = {0x55, 0x7E, 0x03, 0x00, 0xAA, 0x7E, 0x02};
  const ByteArray input(stream.begin(), stream.end());
  EXPECT_EQ(parser.Feed(input, 0), 5u);
  EXPECT_TRUE(parser.IsComplete());
  // The next feed starts a new frame.
  EXPECT_EQ(parser.Feed(input, 5), 2u);
  EXPECT_FALSE(parser.IsComplete());
  EXPECT_EQ(frame.size(), 1u);
}

// One read that brings two frames and the start of a third: the parser keeps what follows
// each frame and yields it as the start of the next.
TEST(HostlinkHDLCParser, TwoFramesInOneReadComeOutOneAfterTheOther) {
  ByteArray frame;
  HDLCParser parser(frame, 560);
  const Bytes stream = {0x7E, 0x04, 0x00, 0x7D, 0x5E, 0x01, 0x11, 0x7E,
                        0x03, 0x00, 0x7D, 0x5D, 0x7E, 0x04, 0x00};
  EXPECT_EQ(parser.FeedHolding(ByteArray(stream.begin(), stream.end())), 6u);
  ASSERT_TRUE(parser.IsComplete());
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), (Bytes{0x04, 0x00, 0x7E, 0x01}));
  EXPECT_TRUE(parser.HoldsBytes());

  // The held bytes come first: noise, the second frame.
  EXPECT_EQ(parser.FeedHolding(ByteArray()), 6u);
  ASSERT_TRUE(parser.IsComplete());
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), (Bytes{0x03, 0x00, 0x7D}));
  EXPECT_TRUE(parser.HoldsBytes());

  // The third frame's start, then its end in the next read.
  const Bytes rest = {0xAA, 0xBB, 0x7E};
  EXPECT_EQ(parser.FeedHolding(ByteArray(rest.begin(), rest.begin() + 1)), 4u);
  EXPECT_FALSE(parser.IsComplete());
  EXPECT_FALSE(parser.HoldsBytes());
  EXPECT_EQ(parser.FeedHolding(ByteArray(rest.begin() + 1, rest.end())), 1u);
  ASSERT_TRUE(parser.IsComplete());
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), (Bytes{0x04, 0x00, 0xAA, 0xBB}));
  EXPECT_TRUE(parser.HoldsBytes());

  parser.DropHeldBytes();
  EXPECT_FALSE(parser.HoldsBytes());
  EXPECT_EQ(parser.FeedHolding(ByteArray()), 0u);
  EXPECT_FALSE(parser.IsComplete());
}

// A frame in progress goes on with its rest in a later read, or a flag abandons it (its bytes
// counted) and starts the next frame.
TEST(HostlinkHDLCParser, AFlagInsideAFrameStartsTheNextFrame) {
  const Bytes start = {0x7E, 0x05, 0x00, 0x11};
  const struct {
    const char *name;
    Bytes after;
    Bytes frame;
    std::size_t abandoned;
  } cases[] = {
      {"its rest", {0x22, 0x33}, {0x05, 0x00, 0x11, 0x22, 0x33}, 0},
      {"a new frame", {0x7E, 0x03, 0x00, 0x44}, {0x03, 0x00, 0x44}, 3},
      {"a new frame after an escape", {0x7D, 0x7E, 0x03, 0x00, 0x44}, {0x03, 0x00, 0x44}, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ByteArray frame;
    HDLCParser parser(frame, 560);
    parser.FeedHolding(ByteArray(start.begin(), start.end()));
    parser.FeedHolding(ByteArray(c.after.begin(), c.after.end()));
    ASSERT_TRUE(parser.IsComplete());
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), c.frame);
    EXPECT_EQ(parser.TakeAbandoned(), c.abandoned);
    EXPECT_EQ(parser.TakeAbandoned(), 0u);
  }
  // A flag right after a flag abandons no bytes.
  ByteArray frame;
  HDLCParser parser(frame, 560);
  const Bytes whole = {0x7E, 0x7E, 0x02, 0x00};
  parser.FeedHolding(ByteArray(whole.begin(), whole.end()));
  EXPECT_TRUE(parser.IsComplete());
  EXPECT_EQ(parser.TakeAbandoned(), 0u);
}

// The board's REQUEST_ID (destination 1, source 2, transaction 7, no data) on the wire.
const Bytes requestIdWire = {0x7E, 0x0C, 0x00, 0x01, 0x00, 0x02, 0x00,
                             0x07, 0x00, 0x10, 0x00, 0x0C, 0xA5};

// A frame cut short and the board's next request in the same write: the flag that ends the
// short frame starts the request, which comes out at once, however the link delivers it.
TEST(HostlinkHDLCParser, AFrameCutShortNeverTakesTheNextFramesFlag) {
  const Bytes request(requestIdWire.begin() + 1, requestIdWire.end());
  ASSERT_EQ(PayloadMessage(ByteArray(request.begin(), request.end())).GetMessageType(),
            PayloadMessage::REQUEST_ID);
  const Bytes firstEight(requestIdWire.begin(), requestIdWire.begin() + 8);
  const struct {
    const char *name;
    Bytes cut;
  } cases[] = {
      {"its first 8 bytes", firstEight},
      {"its flag alone", {0x7E}},
      {"its length alone", {0x7E, 0x0C, 0x00}},
      {"a pending escape", {0x7E, 0x0C, 0x00, 0x7D}},
      {"two cut frames", {0x7E, 0x0C, 0x7E, 0x0C, 0x00, 0x01}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string write(c.cut.begin(), c.cut.end());
    write.append(requestIdWire.begin(), requestIdWire.end());
    // In one write, through the frame port's holding feed: the request is complete at once.
    EXPECT_EQ(DecodeHolding(Bytes(write.begin(), write.end()), 0, 560),
              std::vector<Bytes>{request});
    for (const auto &feed : Testing::FramerFeeds({write}, "\x11\x22"))
      EXPECT_EQ(DecodeReads(feed.reads, 560), std::vector<Bytes>{request}) << feed.name;
  }
}

TEST(HostlinkHDLCParser, LengthFromBlock) {
  const Bytes bytes = {0x30, 0x02, 0xFF};
  EXPECT_EQ(HDLCParser::LengthFromBlock(ByteArray(bytes.begin(), bytes.end())), 0x0230);
  EXPECT_THROW(HDLCParser::LengthFromBlock(ByteArray(bytes.begin(), bytes.begin() + 1)),
               std::invalid_argument);
}

} // namespace
} // namespace Brinewright::Hostlink
