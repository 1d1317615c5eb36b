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

// Feeds one read, then the held bytes until no frame comes of them; collects every frame.
void FeedRead(HDLCParser &parser, const ByteArray &frame, ByteArray input,
              std::vector<Bytes> &frames) {
  for (;; input.clear()) {
    const HDLCParser::Fed fed = parser.Feed(input);
    if (fed.complete)
      frames.emplace_back(frame.begin(), frame.end());
    else if (!fed.tooLong)
      break;
  }
  EXPECT_EQ(parser.HeldBytes(), 0u);
}

// Feeds the stream in reads of the given size (0: whole) and collects every frame.
std::vector<Bytes> Decode(const Bytes &stream, std::size_t chunk, uint32_t maxLength) {
  ByteArray frame;
  HDLCParser parser(frame, maxLength);
  std::vector<Bytes> frames;
  const std::size_t step = chunk == 0 ? stream.size() : chunk;
  for (std::size_t start = 0; start < stream.size(); start += step)
    FeedRead(
        parser, frame,
        ByteArray(stream.begin() + start, stream.begin() + std::min(stream.size(), start + step)),
        frames);
  return frames;
}

// The reads of a feed, an empty one being the line gone quiet.
std::vector<Bytes> DecodeReads(const std::vector<std::string> &reads, uint32_t maxLength) {
  ByteArray frame;
  HDLCParser parser(frame, maxLength);
  std::vector<Bytes> frames;
  for (const std::string &read : reads)
    FeedRead(parser, frame, ByteArray(read.begin(), read.end()), frames);
  return frames;
}

struct DecodeCase {
  const char *name;
  Bytes stream;
  std::vector<Bytes> frames;
};

class HostlinkHDLCDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HostlinkHDLCDecode, WholeByteByByteAndInPieces) {
  const DecodeCase &c = GetParam();
  for (std::size_t chunk : {0u, 1u, 3u, 7u})
    EXPECT_EQ(Decode(c.stream, chunk, 16), c.frames) << "chunk " << chunk;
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
    return DecodeReads(reads, 560);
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
    return DecodeReads(reads, 560);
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

TEST(HostlinkHDLCParser, FeedHoldsTheBytesAfterTheFrame) {
  ByteArray frame;
  HDLCParser parser(frame, 560);
  const Bytes stream = {0x55, 0x7E, 0x03, 0x00, 0xAA, 0x7E, 0x02};
  EXPECT_TRUE(parser.Feed(ByteArray(stream.begin(), stream.end())).complete);
  EXPECT_EQ(parser.HeldBytes(), 2u);
  // The next feed starts a new frame with them.
  EXPECT_FALSE(parser.Feed(ByteArray()).complete);
  EXPECT_EQ(parser.HeldBytes(), 0u);
  EXPECT_TRUE(parser.InFrame());
  EXPECT_EQ(frame.size(), 1u);
}

// One read that brings two frames and the start of a third: the parser keeps what follows
// each frame and yields it as the start of the next.
TEST(HostlinkHDLCParser, TwoFramesInOneReadComeOutOneAfterTheOther) {
  ByteArray frame;
  HDLCParser parser(frame, 560);
  const Bytes stream = {0x7E, 0x04, 0x00, 0x7D, 0x5E, 0x01, 0x11, 0x7E,
                        0x03, 0x00, 0x7D, 0x5D, 0x7E, 0x04, 0x00};
  ASSERT_TRUE(parser.Feed(ByteArray(stream.begin(), stream.end())).complete);
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), (Bytes{0x04, 0x00, 0x7E, 0x01}));
  EXPECT_EQ(parser.HeldBytes(), 9u);

  // The held bytes come first: noise, the second frame.
  ASSERT_TRUE(parser.Feed(ByteArray()).complete);
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), (Bytes{0x03, 0x00, 0x7D}));
  EXPECT_EQ(parser.HeldBytes(), 3u);

  // The third frame's start, then its end in the next read.
  const Bytes rest = {0xAA, 0xBB, 0x7E};
  EXPECT_FALSE(parser.Feed(ByteArray(rest.begin(), rest.begin() + 1)).complete);
  EXPECT_EQ(parser.HeldBytes(), 0u);
  ASSERT_TRUE(parser.Feed(ByteArray(rest.begin() + 1, rest.end())).complete);
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), (Bytes{0x04, 0x00, 0xAA, 0xBB}));
  EXPECT_EQ(parser.HeldBytes(), 1u);

  parser.Reset();
  EXPECT_EQ(parser.HeldBytes(), 0u);
  EXPECT_FALSE(parser.Feed(ByteArray()).complete);
  EXPECT_FALSE(parser.InFrame());
}

// What each feed comes to: a frame in progress goes on with its rest in a later read, or a
// flag abandons it (its bytes counted) and starts the next frame; flags that keep cutting
// frames are dropped once they run past the longest wire form of a frame, so a line that only
// starts frames still ends a read; a whole frame of the longest wire form is no such run.
TEST(HostlinkHDLCParser, WhatEachFeedComesTo) {
  const uint32_t maxLength = 16;
  const std::size_t longest = HDLCParser::LongestWireForm(maxLength);
  ASSERT_EQ(longest, 33u);
  // Its length bytes are no flag, so every other byte escaped.
  Bytes longestFrame = {0x7E, 0x7E, 0x10, 0x00};
  while (longestFrame.size() < longest - 1)
    longestFrame.insert(longestFrame.end(), {0x7D, 0x5E});
  Bytes longestBody(maxLength, 0x7E);
  longestBody[0] = 0x10;
  longestBody[1] = 0x00;
  const auto repeat = [](const Bytes &piece, std::size_t times) {
    Bytes bytes;
    for (std::size_t i = 0; i < times; ++i)
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
  };
  const struct {
    const char *name;
    std::vector<Bytes> reads;
    Bytes frame; // empty: none
    std::size_t abandoned;
    bool tooLong;
    std::size_t held;
  } cases[] = {
      {"its rest",
       {{0x7E, 0x05, 0x00, 0x11}, {0x22, 0x33}},
       {0x05, 0x00, 0x11, 0x22, 0x33},
       0,
       false,
       0},
      {"a new frame",
       {{0x7E, 0x05, 0x00, 0x11}, {0x7E, 0x03, 0x00, 0x44}},
       {0x03, 0x00, 0x44},
       3,
       false,
       0},
      {"a new frame after an escape",
       {{0x7E, 0x05, 0x00, 0x11}, {0x7D, 0x7E, 0x03, 0x00, 0x44}},
       {0x03, 0x00, 0x44},
       3,
       false,
       0},
      {"a flag right after a flag", {{0x7E, 0x7E, 0x02, 0x00}}, {0x02, 0x00}, 0, false, 0},
      {"the longest frame after a flag", {longestFrame}, longestBody, 0, false, 0},
      {"flags alone", {repeat({0x7E}, longest + 5)}, {}, 0, true, 4},
      {"cut frames", {repeat({0x7E, 0x05}, 20)}, {}, 16, true, 6},
      {"a bad escape ends the run", {repeat({0x7E, 0x05, 0x7D, 0x11}, 20)}, {}, 0, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ByteArray frame;
    HDLCParser parser(frame, maxLength);
    HDLCParser::Fed fed;
    for (const Bytes &read : c.reads)
      fed = parser.Feed(ByteArray(read.begin(), read.end()));
    EXPECT_EQ(fed.complete, !c.frame.empty());
    EXPECT_EQ(fed.complete ? Bytes(frame.begin(), frame.end()) : Bytes(), c.frame);
    EXPECT_EQ(fed.abandoned, c.abandoned);
    EXPECT_EQ(fed.tooLong, c.tooLong);
    EXPECT_EQ(parser.HeldBytes(), c.held);
    // A dropped run starts afresh: the held bytes are looked at next.
    EXPECT_FALSE(fed.tooLong && parser.Feed(ByteArray()).tooLong);
  }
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
    // In one write: the request is complete at once.
    EXPECT_EQ(Decode(Bytes(write.begin(), write.end()), 0, 560), std::vector<Bytes>{request});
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
