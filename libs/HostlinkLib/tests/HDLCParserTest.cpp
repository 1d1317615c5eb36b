/*
 * Feeds byte streams to HDLCParser and compares the frames that come out. The parser fills the
 * array given to its constructor and keeps its position between calls, so a frame may arrive in
 * pieces. Feed returns how many bytes it used and stops at the end of a frame; the caller then
 * asks IsComplete, takes the frame and feeds the rest from the new offset.
 */
#include "HostlinkLib/HDLCParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace Brinewright::Hostlink {
namespace {

using Bytes = std::vector<uint8_t>;
using TarvoFramework::ByteArray;

// Feeds the stream in chunks of the given size (0: whole) and collects every frame.
std::vector<Bytes> Decode(const Bytes &stream, std::size_t chunk, uint32_t maxLength) {
  // The parser writes into this array, so it is declared first and outlives the parser.
  ByteArray frame;
  HDLCParser parser(frame, maxLength);
  std::vector<Bytes> frames;
  // An empty stream gives a step of 0, but then the loop below does not run.
  const std::size_t step = chunk == 0 ? stream.size() : chunk;
  for (std::size_t start = 0; start < stream.size(); start += step) {
    const ByteArray input(stream.begin() + start,
                          stream.begin() + std::min(stream.size(), start + step));
    uint32_t offset = 0;
    while (offset < input.size()) {
      // One chunk can hold several frames, so feeding goes on from the returned offset. The frame
      // is copied out at once because the next Feed starts filling the same array again.
      offset += parser.Feed(input, offset);
      if (parser.IsComplete())
        frames.emplace_back(frame.begin(), frame.end());
    }
  }
  return frames;
}

// The expected frames keep their two length bytes, but not the start flag, and their escapes are
// resolved.
struct DecodeCase {
  const char *name;
  Bytes stream;
  std::vector<Bytes> frames;
};

class HostlinkHDLCDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HostlinkHDLCDecode, WholeByteByByteAndInOddChunks) {
  const DecodeCase &c = GetParam();
  // Chunks of 1 and 3 bytes split length fields and escape pairs between calls. The maximum length
  // is 16.
  for (std::size_t chunk : {0u, 1u, 3u})
    EXPECT_EQ(Decode(c.stream, chunk, 16), c.frames) << "chunk " << chunk;
}

// The length is sent low byte first and counts its own two bytes, so 04 00 is followed by two
// more. Lengths from 2 to 16 (0x10) are accepted; 0, 1 and 0x11 drop the frame. After 0x7D the
// next byte is 0x5E for 0x7E or 0x5D for 0x7D; 0x11 is no valid escape, and everything up to the
// next flag is ignored, even 03 00 AA, which looks like a frame. In the last case the escaped
// length byte is 0x7E, so the length is 126, over the maximum, and no frame results.
INSTANTIATE_TEST_SUITE_P(
    Hostlink, HostlinkHDLCDecode,
    ::testing::Values(
        DecodeCase{"Plain", {0x7E, 0x04, 0x00, 0xAA, 0xBB}, {{0x04, 0x00, 0xAA, 0xBB}}},
        DecodeCase{
            "NoiseBeforeFrame", {0x11, 0x7D, 0x22, 0x7E, 0x03, 0x00, 0xAA}, {{0x03, 0x00, 0xAA}}},
        DecodeCase{"StartFlagInsideFrameIsSkipped",
                   {0x7E, 0x04, 0x00, 0x7E, 0xAA, 0xBB},
                   {{0x04, 0x00, 0xAA, 0xBB}}},
        DecodeCase{"EscapeThenFlagCancelsEscape",
                   {0x7E, 0x04, 0x00, 0x7D, 0x7E, 0xAA, 0xBB},
                   {{0x04, 0x00, 0xAA, 0xBB}}},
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

TEST(HostlinkHDLCParser, FeedReportsBytesConsumedUpToTheEndOfTheFrame) {
  ByteArray frame;
  HDLCParser parser(frame, 560);
  const Bytes stream = {0x55, 0x7E, 0x03, 0x00, 0xAA, 0x7E, 0x02};
  const ByteArray input(stream.begin(), stream.end());
  // The noise byte and the flag count as consumed: 1 + 1 + 3 frame bytes make 5, and the two bytes
  // after the frame are left alone.
  EXPECT_EQ(parser.Feed(input, 0), 5u);
  EXPECT_TRUE(parser.IsComplete());
  // The next feed starts a new frame.
  EXPECT_EQ(parser.Feed(input, 5), 2u);
  EXPECT_FALSE(parser.IsComplete());
  // The old frame has been cleared and the flag is not stored, so only the first length byte is
  // there.
  EXPECT_EQ(frame.size(), 1u);
}

TEST(HostlinkHDLCParser, LengthFromBlock) {
  const Bytes bytes = {0x30, 0x02, 0xFF};
  // Low byte first: 0x30 + 0x02 * 256 = 0x0230. The third byte plays no part, and a block of one
  // byte is too short and throws.
  EXPECT_EQ(HDLCParser::LengthFromBlock(ByteArray(bytes.begin(), bytes.end())), 0x0230);
  EXPECT_THROW(HDLCParser::LengthFromBlock(ByteArray(bytes.begin(), bytes.begin() + 1)),
               std::invalid_argument);
}

} // namespace
} // namespace Brinewright::Hostlink
