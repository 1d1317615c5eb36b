/*
 * Checks the text made for a packet: its bytes as hex, the local-time stamp, and the comma-joined
 * line of kind, stamp and hex. The hex cases compare with fixed text, while the stamp is compared
 * with wall-clock readings taken just before and just after the call. LocalSecond builds the
 * reference text for that through the C library.
 */
#include "InertialLib/InertialPacketLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <sys/time.h>
#include <vector>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using Bytes = std::vector<unsigned char>;

std::string Hex(const Bytes &bytes) {
  return GetPacketHexString(bytes.begin(), bytes.end());
}

// "YYYY/MM/DD,HH:MM:SS" of a second in local time, as a reference for the timestamps.
std::string LocalSecond(time_t second) {
  tm local{};
  localtime_r(&second, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d,%H:%M:%S", &local);
  return text;
}

std::string Repeated(const std::string &text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i)
    all += text;
  return all;
}

TEST(InertialPacketLine, HexTextOfThePacketBytes) {
  // The longest packet shown is 1000 bytes, which gives 2000 characters; 1001 bytes give an empty
  // text, not a cut one.
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x75, 0x65, 0x0F, 0xA0, 0xFF}, "75650FA0FF"},
      {Bytes(1000, 0xAB), Repeated("AB", 1000)},
      {Bytes(1001, 0xAB), ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Hex(c.bytes), c.text) << c.bytes.size() << " bytes";
}

TEST(InertialPacketLine, HexIsAppendedAfterWhatTheLineHolds) {
  const Bytes bytes{0x01, 0xFE};
  std::string line = "PACKET,";
  AppendPacketHex(line, bytes.begin(), bytes.end());
  EXPECT_EQ(line, "PACKET,01FE");
  // A packet over the limit leaves the line as it was.
  const Bytes tooLong(1001, 0x01);
  AppendPacketHex(line, tooLong.begin(), tooLong.end());
  EXPECT_EQ(line, "PACKET,01FE");
}

// Every timestamp shows the local second it was made in, also across the change of a second.
TEST(InertialPacketLine, TimestampsFollowTheLocalClock) {
  const std::regex shape(R"(\d{4}/\d{2}/\d{2},\d{2}:\d{2}:\d{2},\d{6})");
  std::set<std::string> seconds;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Three different seconds mean that the second changed twice during the loop. The deadline ends
  // the loop if the clock stands still.
  while (seconds.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    timeval before{}, after{};
    gettimeofday(&before, nullptr);
    const std::string stamp = GetPacketTimestamp();
    gettimeofday(&after, nullptr);
    ASSERT_EQ(stamp.size(), PacketTimestampLength) << stamp;
    ASSERT_TRUE(std::regex_match(stamp, shape)) << stamp;
    const std::string second = stamp.substr(0, 19);
    if (before.tv_sec == after.tv_sec) {
      ASSERT_EQ(second, LocalSecond(before.tv_sec));
      // The wall clock can be set back between the two readings, so the microseconds are compared
      // only when the readings are in order. Character 19 is the comma, so the digits start at 20.
      if (before.tv_usec <= after.tv_usec) {
        const long micros = std::stol(stamp.substr(20));
        EXPECT_LE(before.tv_usec, micros);
        EXPECT_LE(micros, after.tv_usec);
      }
    } else {
      // The second changed around the call, so either reading may be the matching one.
      ASSERT_TRUE(second == LocalSecond(before.tv_sec) || second == LocalSecond(after.tv_sec))
          << stamp;
    }
    seconds.insert(second);
  }
  EXPECT_GE(seconds.size(), 3u);
}

TEST(InertialPacketLine, ALineHasTheKindTheTimestampAndTheHex) {
  const Bytes bytes{0x75, 0x65, 0x01};
  const std::string line = PacketLine("DISCARD", bytes.begin(), bytes.end());
  const std::regex shape(R"(DISCARD,\d{4}/\d{2}/\d{2},\d{2}:\d{2}:\d{2},\d{6},756501)");
  EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
