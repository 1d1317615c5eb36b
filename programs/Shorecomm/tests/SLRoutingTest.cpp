// The controller's pure reading and building of board and shore messages:
// the routing table of the board's messages, the shore commands the
// controller answers itself, and the golden bytes of what it builds.
#include "SLRouting.h"
#include "ShoreBytes.h"

#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/shore/SLMessage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Brinewright::Shorecomm;
using Brinewright::Hostlink::PayloadMessage;
using Brinewright::TarvoFramework::ByteArray;
using namespace Brinewright::Shorecomm::Testing;

namespace {

using Route = SLRouting::OutgoingRoute;

// A whole level-1 message from the board around prefix bytes and a level-2 message.
ByteArray Level1(unsigned type, const ByteArray &data, bool flag = false) {
  // The header takes 10 bytes and two CRC bytes close the message. The destination written here
  // stays 0x0A10 whatever address a test hands to RouteOutgoing, so the expected targets in the
  // tables follow from that argument and not from these bytes.
  PayloadMessage message(static_cast<uint16_t>(type), 0x0101, 0x0A10, 7, data);
  // With the flag set the routing must still recognise the type, which the row "telemetry with bit
  // 15 set" checks for type 21.
  message.SetNoAckHaveMessagesFlag(flag);
  ByteArray bytes;
  message.ToArray(bytes);
  return bytes;
}

// Works on a copy, so one level-2 message can serve many rows. It puts the extra bytes that types
// 36 and 65 carry ahead of their level-2 part.
ByteArray Concat(const ByteArray &a, const ByteArray &b) {
  ByteArray out = a;
  Append(out, b);
  return out;
}

// The controller's own address. A message sent to it may be read by the controller itself; the
// channels sit at the addresses just above.
const unsigned own = 0x0A10;
// Channel 0x0A11 wants telemetry, 0x0A12 does not.
const std::vector<SLRouting::ChannelView> channels = {{0x0A11, 0x00}, {0x0A12, 0x08}};

// Routed means that the message was understood, not that a channel gets it: telemetry while
// inactive and a requested packet to an unknown address are both Routed with no targets. Broadcast
// is reported apart from the targets, so a broadcast row expects an empty list.
TEST(SLRoutingTest, RoutingTable) {
  // 7 header bytes, 10 body bytes and 2 CRC bytes make 19. Type 6 is not one that the controller
  // reads itself.
  const ByteArray level2 = Level2(6, 1, ByteArray(10, 0xAB));
  // Type 36 carries three bytes before its level-2 message and type 65 carries four. Type 21 has
  // none.
  const ByteArray three(3, 0), four(4, 0);
  // The two kinds of short row differ in where the bytes run out. Cutting 4 from the 19 level-2
  // bytes leaves 15, or 17 with the level-1 CRC: the level-2 header is there but its length asks
  // for more, so MissingLevel2. Type 65 with 6 data bytes has 4 left after its prefix, CRC
  // included, less than the 7-byte level-2 header, so ShortPrefix.
  const struct {
    const char *name;
    ByteArray level1;
    unsigned destination;
    bool active;
    Route::Verdict verdict;
    std::vector<unsigned> targets;
    bool broadcast;
  } cases[] = {
      {"telemetry to channels wanting it",
       Level1(21, level2),
       0x0A11,
       true,
       Route::Routed,
       {0x0A11},
       false},
      {"telemetry with bit 15 set",
       Level1(21, level2, true),
       0x0A11,
       true,
       Route::Routed,
       {0x0A11},
       false},
      {"forwarded command to all, whatever the address",
       Level1(36, Concat(three, level2)),
       0x0A12,
       true,
       Route::Routed,
       {0x0A11},
       false},
      {"requested packet to its channel",
       Level1(65, Concat(four, level2)),
       0x0A12,
       true,
       Route::Routed,
       {0x0A12},
       false},
      {"requested packet to an unknown address",
       Level1(65, Concat(four, level2)),
       0x0B00,
       true,
       Route::Routed,
       {},
       false},
      {"requested packet broadcast",
       Level1(65, Concat(four, level2)),
       0xFFFF,
       true,
       Route::Routed,
       {},
       true},
      {"telemetry while inactive", Level1(21, level2), 0x0A11, false, Route::Routed, {}, false},
      {"telemetry broadcast while inactive",
       Level1(21, level2),
       0xFFFF,
       false,
       Route::Routed,
       {},
       true},
      {"unknown type", Level1(22, level2), 0x0A11, true, Route::UnknownType, {}, false},
      {"missing level-2 part",
       Level1(21, ByteArray(level2.begin(), level2.end() - 4)),
       0x0A11,
       true,
       Route::MissingLevel2,
       {},
       false},
      {"short message",
       Bytes({12, 0, 0x11, 0x0A, 1, 1, 7, 0, 21}),
       0x0A11,
       true,
       Route::ShortPrefix,
       {},
       false},
      {"prefix without a level-2 header",
       Level1(65, Bytes({0, 0, 0, 0, 6, 1})),
       0x0A11,
       true,
       Route::ShortPrefix,
       {},
       false},
      {"empty event", ByteArray(), 0x0A11, true, Route::NoBytes, {}, false},
  };
  for (const auto &c : cases) {
    const Route route = SLRouting::RouteOutgoing(c.level1, c.destination, own, c.active, channels);
    EXPECT_EQ(route.verdict, c.verdict) << c.name;
    EXPECT_EQ(route.targets, c.targets) << c.name;
    EXPECT_EQ(route.broadcast, c.broadcast) << c.name;
    // The level-2 bytes are compared for Routed rows alone, and whole: the message handed on keeps
    // its own CRC and loses the level-1 header, prefix and CRC.
    if (c.verdict == Route::Routed) {
      EXPECT_EQ(route.level2, level2) << c.name;
    }
  }
}

// Taking everything after the header would hand 21 bytes to a channel, so the end must come from
// the level-2 length field: 7 + 10 + 2 = 19.
TEST(SLRoutingTest, TheLevelOneCRCIsDroppedAndTheLengthFieldDecides) {
  // Length field 10: 19 level-2 bytes; with the level-1 CRC 21 bytes follow the prefix.
  const ByteArray level2 = Level2(6, 1, ByteArray(10, 1));
  ASSERT_EQ(level2.size(), 19u);
  Route route = SLRouting::RouteOutgoing(Level1(21, level2), 0x0A11, own, true, channels);
  EXPECT_EQ(route.level2, level2);
  // 18 bytes after the prefix: one short.
  ByteArray cut = Level1(21, level2);
  // The whole message has 10 + 19 + 2 = 31 bytes. Keeping 28 removes the level-1 CRC and the last
  // level-2 byte, the smallest cut that must be noticed.
  cut.resize(10 + 18);
  route = SLRouting::RouteOutgoing(cut, 0x0A11, own, true, channels);
  EXPECT_EQ(route.verdict, Route::MissingLevel2);
}

// Three level-2 types are read by the controller when the destination is its own address: 16, 35
// and 30. Two of them are sent with the link inactive, as they must be understood then too.
TEST(SLRoutingTest, MessagesForTheControllerItself) {
  // A body index is the level-2 offset less the 7 header bytes. With 35 bytes the longitude ends
  // exactly on the last one.
  ByteArray body(35, 0);
  // Waypoint position at level-2 bytes 34 to 41: body bytes 27 to 34.
  const std::int32_t lat = -28500000, lon = 100;
  // Low byte first. The cast to unsigned lets the negative latitude be shifted as a plain bit
  // pattern.
  for (int i = 0; i < 4; ++i) {
    body[27 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(lat) >> (8 * i));
    body[31 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(lon) >> (8 * i));
  }
  // The waypoint number is taken from the 32-bit field of the level-2 header, here 7, and the
  // position from the body.
  Route route = SLRouting::RouteOutgoing(Level1(21, Level2(16, 7, body)), own, own, true, channels);
  EXPECT_EQ(route.verdict, Route::WaypointAck);
  EXPECT_EQ(route.value, 7u);
  EXPECT_EQ(route.latitude, lat);
  EXPECT_EQ(route.longitude, lon);

  // A refusal needs no body, since its number also stands in the header field.
  route = SLRouting::RouteOutgoing(Level1(21, Level2(35, 255, {})), own, own, false, channels);
  EXPECT_EQ(route.verdict, Route::WaypointNak);
  EXPECT_EQ(route.value, 255u);

  // Here the value comes from the body instead, low byte first: 78 56 34 12 reads as 0x12345678.
  // The header field is 0.
  route = SLRouting::RouteOutgoing(Level1(21, Level2(30, 0, Bytes({0x78, 0x56, 0x34, 0x12}))), own,
                                   own, false, channels);
  EXPECT_EQ(route.verdict, Route::VehicleID);
  EXPECT_EQ(route.value, 0x12345678u);

  // Too short for what the controller reads: never read past the end.
  route = SLRouting::RouteOutgoing(Level1(21, Level2(30, 0, Bytes({1}))), own, own, true, channels);
  EXPECT_EQ(route.verdict, Route::ShortForReader);
  route = SLRouting::RouteOutgoing(Level1(21, Level2(16, 7, ByteArray(20, 0))), own, own, true,
                                   channels);
  EXPECT_EQ(route.verdict, Route::ShortForReader);

  // Another type addressed to the controller is routed as usual.
  route = SLRouting::RouteOutgoing(Level1(21, Level2(6, 0, {})), own, own, true, channels);
  EXPECT_EQ(route.verdict, Route::Routed);
  // Telemetry for the controller's own address still goes to the channels that want it, so 0x0A12
  // is left out as in the table.
  EXPECT_EQ(route.targets, std::vector<unsigned>{0x0A11});
}

TEST(SLRoutingTest, ShoreCommandsTheControllerAnswers) {
  // The body starts at byte 7, so the command ID 10 stands in bytes 8 and 9, low byte first, and
  // the path 21 in byte 10.
  ByteArray setDefault = Level2(10, 0, Bytes({0x10, 10, 0, 21, 0, 0}));
  EXPECT_TRUE(SLRouting::IsSetDefaultToSatellite(setDefault));
  const ByteArray converted = SLRouting::ConvertToSerialDefault(setDefault);
  ByteArray expected = setDefault;
  expected[10] = 3;
  // The old CRC has to go before a new one is appended. Otherwise the new CRC would cover the old
  // one and the message would be two bytes too long.
  expected.resize(expected.size() - 2);
  SLMessage::AppendCRC(expected);
  EXPECT_EQ(converted, expected);
  // Other paths must not match, among them 3, the value that the conversion itself writes. A
  // converted command is therefore not converted again.
  for (unsigned char path : {1, 3}) {
    ByteArray other = Level2(10, 0, Bytes({0x10, 10, 0, path, 0, 0}));
    EXPECT_FALSE(SLRouting::IsSetDefaultToSatellite(other)) << int(path);
  }
  EXPECT_FALSE(SLRouting::IsSetDefaultToSatellite(Level2(11, 0, Bytes({0x10, 10, 0, 21}))));

  // A comment is command ID 0; the next check differs from it in the ID, which is 1.
  EXPECT_TRUE(SLRouting::IsComment(Level2(10, 5, Bytes({0x10, 0, 0, 'h', 'i'}))));
  EXPECT_FALSE(SLRouting::IsComment(Level2(10, 5, Bytes({0x10, 1, 0}))));
  // Missing bytes never match.
  EXPECT_FALSE(SLRouting::IsComment(ByteArray(9, 0)));
  EXPECT_FALSE(SLRouting::IsSetDefaultToSatellite(ByteArray(11, 0)));
  // Three bytes hold no command ID and the answer is 0, which is also a comment's ID. A result of
  // 0 therefore does not prove that a command is present.
  EXPECT_EQ(SLRouting::CommandID(Bytes({0, 1, 2})), 0u);
}

// 258 is 0x0102, so its two low bytes differ and a swapped byte order would show. The body is
// empty: 7 header bytes and 2 CRC bytes make 9.
TEST(SLRoutingTest, BasicAckGoldenBytes) {
  const ByteArray ack = SLRouting::BuildBasicAck(258);
  ASSERT_EQ(ack.size(), 9u);
  EXPECT_EQ(ByteArray(ack.begin(), ack.begin() + 7), Bytes({0x13, 0x02, 0x01, 0, 0, 0, 0}));
  EXPECT_EQ(SLMessage::ReadLE16(ack, 7), SLMessage::GetCRC(ByteArray(ack.begin(), ack.end() - 2)));
}

TEST(SLRoutingTest, HeartBeatGoldenBytes) {
  // One entry: 10.5 degrees south, 0.25 east, at 1000 seconds.
  const ByteArray entry = SLRouting::BuildHeartBeatEntry(
      SLRouting::PackedPosition(-10.5), SLRouting::PackedPosition(0.25), 1000, 0x08, "HostedQnet");
  // An entry is 4 + 4 + 4 + 1 + 10 = 23 bytes: latitude, longitude, time, the 0x08 byte and the
  // text. The target address goes high byte first, unlike the numbers around it. Positions count
  // 600000 to a degree, so -10.5 becomes -6300000.
  const ByteArray one = SLRouting::BuildHeartBeat(0x0106, {entry});
  const ByteArray expected =
      Bytes({0x71, 0,    0,    0,    0,    31,   0,      // type, ID, body length 8 + 23
             10,   0,    0,    0,    0x01, 0x06, 0,   1, // telemetry type 10, target, flags, count
             0xA0, 0xDE, 0x9F, 0xFF,                     // -6300000
             0xF0, 0x49, 0x02, 0x00,                     // 0 degrees 15 minutes: 150000
             0xE8, 0x03, 0,    0,                        // 1000 s
             0x08, 'H',  'o',  's',  't',  'e',  'd', 'Q', 'n', 'e', 't'});
  ASSERT_EQ(one.size(), expected.size() + 2);
  EXPECT_EQ(ByteArray(one.begin(), one.end() - 2), expected);
  EXPECT_EQ(SLMessage::ReadLE16(one, expected.size()), SLMessage::GetCRC(expected));

  // Without entries the body is still 8 bytes long, with a count of 0.
  const ByteArray none = SLRouting::BuildHeartBeat(0x0107, {});
  EXPECT_EQ(ByteArray(none.begin(), none.end() - 2),
            Bytes({0x71, 0, 0, 0, 0, 8, 0, 10, 0, 0, 0, 0x01, 0x07, 0, 0}));
  // The sample count is one byte.
  const ByteArray many = SLRouting::BuildHeartBeat(1, std::vector<ByteArray>(300, entry));
  // Entries past 255 are left out, so the count and the bytes that follow agree. Were the count
  // just cut to a byte, 300 would read as 44.
  EXPECT_EQ(many[14], 255);
  EXPECT_EQ(many.size(), 15u + 255 * 23 + 2);
}

TEST(SLRoutingTest, ReadVehicleIDCommandAndPositions) {
  EXPECT_EQ(SLRouting::PackedPosition(-10.5), -6300000);
  const ByteArray command = SLRouting::BuildReadVehicleID(-10.5, 0.0);
  // 7 + 16 + 2 bytes, with the latitude at byte 15 and the longitude at byte 19.
  ASSERT_EQ(command.size(), 25u);
  EXPECT_EQ(ByteArray(command.begin(), command.begin() + 10),
            Bytes({10, 0, 0, 0, 0, 16, 0, 0x10, 14, 0}));
  EXPECT_EQ(static_cast<std::int32_t>(SLMessage::ReadLE32(command, 15)), -6300000);
  EXPECT_EQ(SLMessage::ReadLE32(command, 19), 0u);
  // Nothing that is no position becomes a wild integer.
  EXPECT_EQ(SLRouting::ScaledPosition(1e300), 0);
  // Converting NaN or a number out of range to an integer is undefined in C++, so such input has
  // to be caught before the conversion. It yields 0.
  EXPECT_EQ(SLRouting::PackedPosition(std::nan("")), 0);
  EXPECT_EQ(SLRouting::ForBoard(Bytes({7})), Bytes({1, 0, 7}));
}

// Most rows would fit a rule that even codes are synchronised and odd ones are not. The row 0x8100
// is even and still false, so a simplification to that rule fails here.
TEST(SLRoutingTest, SynchronisedCodeTable) {
  const struct {
    unsigned code;
    bool synchronised;
  } cases[] = {{0x0000, true},  {0x0006, true}, {0x0007, false}, {0x000E, true},  {0x1006, true},
               {0x2007, false}, {0x8000, true}, {0x8100, false}, {0x9002, true},  {0x9003, false},
               {0x9004, true},  {0x9100, true}, {0xA502, true},  {0xA503, false}, {0xA504, true},
               {0xA51E, true},  {0xF000, true}, {0xF001, false}, {0xFFFF, false}};
  for (const auto &c : cases) {
    // Whatever the packet type.
    for (unsigned char type : {10, 113}) {
      // The code goes into bytes 8 and 9, low byte first.
      const ByteArray command = Level2(type, 0,
                                       Bytes({0x10, static_cast<unsigned char>(c.code),
                                              static_cast<unsigned char>(c.code >> 8)}));
      EXPECT_EQ(SLRouting::IsSynchronisedCommand(command), c.synchronised) << std::hex << c.code;
    }
  }
  // Missing bytes never match, not even code 0.
  EXPECT_FALSE(SLRouting::IsSynchronisedCommand(ByteArray(9, 0)));
}

// A console text command carrying the text.
ByteArray RoutedConsole(const std::string &text, std::uint32_t id = 0x77, int lengthExtra = 0) {
  // The text length follows in bytes 13 and 14 of the whole message and the text starts at byte
  // 15.
  ByteArray body = Bytes({0x1E, 0x00, 0x91, 0, 0, 0});
  // lengthExtra makes the length field disagree with the text. With 17 characters and 40 extra the
  // field says 57, while 19 bytes follow it, CRC included.
  const unsigned length = static_cast<unsigned>(static_cast<int>(text.size()) + lengthExtra);
  body.push_back(static_cast<unsigned char>(length));
  body.push_back(static_cast<unsigned char>(length >> 8));
  Append(body, text);
  return Level2(10, id, body);
}

// A request is exactly two words, the program's keyword and the verb, in either case of letters.
// "Shorecomm--synch" has 16 characters where 9 + 1 + 7 = 17 are needed. An array of 14 bytes ends
// within the length field.
TEST(SLRoutingTest, SynchRequestTable) {
  const struct {
    const char *name;
    ByteArray level2;
    bool request;
  } cases[] = {
      {"capitals", RoutedConsole("SHORECOMM --SYNCH"), true},
      {"as written", RoutedConsole("Shorecomm --synch"), true},
      {"three words", RoutedConsole("Shorecomm --synch now"), false},
      {"another verb", RoutedConsole("Shorecomm --synchx"), false},
      {"shorter than keyword, verb and a blank", RoutedConsole("Shorecomm--synch"), false},
      {"length past the end", RoutedConsole("Shorecomm --synch", 0x77, 40), false},
      {"unbalanced quote", RoutedConsole("Shorecomm \"--synch"), false},
      {"not a console text", Level2(10, 0, Bytes({0x1E, 0x00, 0x90})), false},
      {"too short for a length", ByteArray(14, 0), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SLRouting::IsSynchRequest(c.level2, "Shorecomm"), c.request) << c.name;
}

TEST(SLRoutingTest, SynchMessageAndAcknowledgement) {
  SLRouting::SavedMessage saved;
  saved.message = ByteArray(300, 0x5A);
  saved.latitude = -12.5;
  saved.savedTime = 1000.75;
  saved.statusText = "HostedQnet";
  saved.senderAddress = 0x0102;
  const ByteArray synch = SLRouting::BuildSynchMessage(saved, 0x11223344);
  // 7 header bytes, type 4, address and two single bytes 4, position and time 12, status text 10,
  // saved message 300, CRC 2: 339 in all. The length field leaves out header and CRC, hence 330.
  ASSERT_EQ(synch.size(), 339u);
  EXPECT_EQ(synch[0], 113);
  EXPECT_EQ(SLMessage::ReadLE32(synch, 1), 0x11223344u);
  EXPECT_EQ(SLMessage::ReadLE16(synch, 5), 330u);
  EXPECT_EQ(SLMessage::ReadLE32(synch, 7), 11u);
  EXPECT_EQ(ByteArray(synch.begin() + 11, synch.begin() + 15), Bytes({0x01, 0x02, 0, 1}));
  EXPECT_EQ(static_cast<std::int32_t>(SLMessage::ReadLE32(synch, 15)), -7500000);
  // The longitude was not set above and goes out as 0. The saved time 1000.75 loses its fraction
  // in the next check.
  EXPECT_EQ(SLMessage::ReadLE32(synch, 19), 0u);
  EXPECT_EQ(SLMessage::ReadLE32(synch, 23), 1000u);
  EXPECT_EQ(std::string(synch.begin() + 27, synch.begin() + 37), "HostedQnet");
  EXPECT_EQ(ByteArray(synch.begin() + 37, synch.end() - 2), saved.message);
  EXPECT_EQ(SLMessage::ReadLE16(synch, 337),
            SLMessage::GetCRC(ByteArray(synch.begin(), synch.end() - 2)));

  // The body length is 16 bits: one byte more than fits is refused, never cut.
  saved.message.resize(SLRouting::maxSynchPayload, 1);
  // With this 10-character status text 30 body bytes come before the saved message, so 65505 bytes
  // fill the body to 65535. Header and CRC add the 9.
  EXPECT_EQ(SLRouting::BuildSynchMessage(saved, 0).size(), 0xFFFFu + 9);
  saved.message.push_back(1);
  // One more byte would make the length 65536, which 16 bits would store as 0, so the builder
  // throws instead.
  EXPECT_THROW(SLRouting::BuildSynchMessage(saved, 0), std::length_error);

  const ByteArray ack = SLRouting::BuildSynchAck(0x77);
  ASSERT_EQ(ack.size(), 15u);
  EXPECT_EQ(ByteArray(ack.begin(), ack.begin() + 13),
            Bytes({61, 0x77, 0, 0, 0, 6, 0, 0, 3, 2, 0, 'O', 'K'}));
}

TEST(SLRoutingTest, WaypointCommands) {
  const ByteArray level2 = SLRouting::BuildReadWaypoint(3, -47.5, 0.0);
  ASSERT_EQ(level2.size(), 25u);
  EXPECT_EQ(ByteArray(level2.begin(), level2.begin() + 11),
            Bytes({10, 3, 0, 0, 0, 18, 0, 0x10, 0x03, 0x80, 3}));
  EXPECT_EQ(static_cast<std::int32_t>(SLMessage::ReadLE32(level2, 15)), -28500000);

  // The outer lengths go high byte first: 21 counts "SRRC", the four ID bytes and 13 zeros, and 25
  // counts the level-2 command. With the two 3-byte part headers that gives 3 + 21 + 3 + 25 = 52,
  // and the first 3 bytes make it 55.
  const ByteArray command = SLRouting::BuildNewWaypointCommand({7, -100, 200}, 0xA1B2C3D4);
  ASSERT_EQ(command.size(), 55u);
  EXPECT_EQ(ByteArray(command.begin(), command.begin() + 14),
            Bytes({0x24, 0, 52, 'A', 0, 0x15, 'S', 'R', 'R', 'C', 0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(ByteArray(command.begin() + 14, command.begin() + 27), ByteArray(13, 0));
  EXPECT_EQ(ByteArray(command.begin() + 27, command.begin() + 30), Bytes({'B', 0, 25}));
  const ByteArray inner(command.begin() + 30, command.end());
  // Inside, the command is a level-2 message again, so its numbers are low byte first: the code is
  // 0x8000.
  EXPECT_EQ(ByteArray(inner.begin(), inner.begin() + 15),
            Bytes({10, 0, 0, 0, 0, 16, 0, 0x10, 0x00, 0x80, 0, 0, 0, 0, 7}));
  SLRouting::NewWaypoint read{};
  ASSERT_TRUE(SLRouting::ReadNewWaypoint(inner, read));
  EXPECT_EQ(read.number, 7u);
  EXPECT_EQ(read.latitude, -100);
  EXPECT_EQ(read.longitude, 200);
  // The longitude takes bytes 19 to 22, so a 22-byte array lacks its last byte and is refused.
  EXPECT_FALSE(SLRouting::ReadNewWaypoint(ByteArray(inner.begin(), inner.begin() + 22), read));
  // The read command has code 0x8003, not 0x8000, and must not be taken for a new waypoint.
  EXPECT_FALSE(SLRouting::ReadNewWaypoint(level2, read));
}

} // namespace
