/*
 * Decides where a board message goes, recognises the messages from shore that need special
 * handling, and writes the controller's own messages. RouteOutgoing strips the level-1 prefix,
 * checks each length before it reads further, and lets ReadOwnMessage take what is addressed to
 * the controller before it picks channels. Complete level-2 messages are built as a seven-byte
 * header and a body in a ByteStream, then closed by Finish, which adds the CRC.
 * BuildHeartBeatEntry makes only a fragment for BuildHeartBeat to collect, and ForBoard only puts
 * two bytes in front of a message that is already complete.
 */
#include "SLRouting.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "Tidings/events/TelemetryEventBase.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/values/ByteStream.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;

namespace {

// Level-2 types the board addresses to the controller itself.
constexpr unsigned char vehicleIDReply = 30;
constexpr unsigned char waypointAck = 16;
constexpr unsigned char waypointNak = 35;

// Bytes in front of the level-2 message, by level-1 type; 0 for a type not routed.
std::size_t PrefixLength(unsigned type) {
  // Zero can stand for a type not routed because the shortest real prefix is ten bytes.
  switch (type) {
  case SLRouting::floatTelemetryData:
    return 10;
  case SLRouting::sendForwardedCommand:
    return 13;
  case SLRouting::ackRequestedPacket:
    return 14;
  default:
    return 0;
  }
}

// Reads what the controller takes from a message addressed to itself; false
// when the message is not one of those.
bool ReadOwnMessage(SLRouting::OutgoingRoute &route) {
  const ByteArray &level2 = route.level2;
  // RouteOutgoing passes at least nine bytes, so the type byte and the number in bytes 1 to 4 can
  // be read without a check.
  switch (level2[0]) {
  case vehicleIDReply:
    // The ID fills bytes 7 to 10, hence eleven bytes. A shorter reply leaves value at 0 but still
    // returns true, so it is not passed on to the channels.
    route.verdict = level2.size() < 11 ? SLRouting::OutgoingRoute::ShortForReader
                                       : SLRouting::OutgoingRoute::VehicleID;
    if (level2.size() >= 11)
      route.value = SLMessage::ReadLE32(level2, 7);
    return true;
  case waypointAck:
    route.value = SLMessage::ReadLE32(level2, 1);
    // The longitude ends at byte 41, hence 42. A shorter report still gives its waypoint number,
    // with the position left at 0.
    route.verdict = level2.size() < 42 ? SLRouting::OutgoingRoute::ShortForReader
                                       : SLRouting::OutgoingRoute::WaypointAck;
    if (level2.size() >= 42) {
      route.latitude = static_cast<std::int32_t>(SLMessage::ReadLE32(level2, 34));
      route.longitude = static_cast<std::int32_t>(SLMessage::ReadLE32(level2, 38));
    }
    return true;
  case waypointNak:
    route.value = SLMessage::ReadLE32(level2, 1);
    route.verdict = SLRouting::OutgoingRoute::WaypointNak;
    return true;
  default:
    // The message then takes the ordinary routing, although it carries the controller's own
    // address.
    return false;
  }
}

void PutHeader(ByteStream &stream, unsigned char type, std::uint32_t id, std::size_t bodyLength) {
  // Type, ID and length take 1 + 4 + 2 = 7 bytes, and the casts choose those widths. The length
  // keeps only its low 16 bits, so a caller must not exceed 65535.
  stream << type << static_cast<unsigned>(id) << static_cast<unsigned short>(bodyLength);
}

ByteArray Finish(ByteStream &stream) {
  ByteArray message = stream.AsBytes();
  // The CRC comes last: bytes put in after it would not be covered.
  SLMessage::AppendCRC(message);
  return message;
}

} // namespace

SLRouting::OutgoingRoute SLRouting::RouteOutgoing(const ByteArray &level1, unsigned destination,
                                                  unsigned ownAddress, bool active,
                                                  const std::vector<ChannelView> &channels) {
  OutgoingRoute route;
  if (level1.empty())
    return route;
  // The type sits in bytes 8 and 9, so ten bytes are the least that can be read.
  if (level1.size() < 10) {
    route.verdict = OutgoingRoute::ShortPrefix;
    return route;
  }
  // The top bit is dropped before the type is compared: 0x8015 and 0x0015 both give 21.
  route.level1Type = SLMessage::ReadLE16(level1, 8) & 0x7FFF;
  const std::size_t prefix = PrefixLength(route.level1Type);
  if (prefix == 0) {
    route.verdict = OutgoingRoute::UnknownType;
    return route;
  }
  // The length field is the last part of the level-2 header, so this check must come before it is
  // read.
  if (level1.size() < prefix + level2HeaderLength) {
    route.verdict = OutgoingRoute::ShortPrefix;
    return route;
  }
  route.allChannels = route.level1Type != ackRequestedPacket;
  // The field counts the body alone; header and CRC add nine. For type 21 with a 16-byte body the
  // level-2 message has 25 bytes, and level1 needs 10 + 25 = 35.
  const std::size_t length = SLMessage::ReadLE16(level1, prefix + 5) + level2MinimumLength;
  if (level1.size() - prefix < length) {
    route.verdict = OutgoingRoute::MissingLevel2;
    return route;
  }
  // Bytes beyond the stated length are left out.
  route.level2.GetBytes().assign(level1.begin() + prefix, level1.begin() + prefix + length);
  if (destination == ownAddress && ReadOwnMessage(route))
    return route;

  route.verdict = OutgoingRoute::Routed;
  // An inactive controller gives no targets: the choice falls through to the end, where only the
  // broadcast flag can still be set.
  if (!active)
    route.allChannels = false;
  if (route.allChannels) {
    // The destination plays no part here. A channel is passed over only when its noTelemetry bit
    // is set, and broadcast stays false even if that leaves no targets.
    for (const ChannelView &channel : channels)
      if (!(channel.disposition & noTelemetry))
        route.targets.push_back(channel.address);
    return route;
  }
  const bool known = std::any_of(channels.begin(), channels.end(),
                                 [&](const ChannelView &c) { return c.address == destination; });
  // A message for one channel goes there whatever its noTelemetry bit says. With an unknown
  // destination targets stays empty, and the flag tells a broadcast from a plain address.
  if (known && active)
    route.targets.push_back(destination);
  else
    route.broadcast = destination == broadcastAddress;
  return route;
}

std::string SLRouting::Level1TypeName(unsigned type) {
  switch (type) {
  case floatTelemetryData:
    return "FLOAT_TELEMETRY_DATA";
  case sendForwardedCommand:
    return "SEND_FWD_ICD_CMD";
  case ackRequestedPacket:
    return "ACK_REQUESTED_PACKET";
  default:
    return std::string();
  }
}

bool SLRouting::IsComment(const ByteArray &level2) {
  return level2.size() >= 10 && level2[8] == 0 && level2[9] == 0;
}

bool SLRouting::IsSetDefaultToSatellite(const ByteArray &level2) {
  // The path byte and a CRC after it.
  return level2.size() >= 13 && level2[0] == 10 && SLMessage::CommandCode(level2) == 10 &&
         level2[10] == 21;
}

ByteArray SLRouting::ConvertToSerialDefault(const ByteArray &level2) {
  // Works on a copy, so the caller's message stays as it came. The old CRC is cut off before the
  // new one is computed, and the length does not change.
  ByteArray converted = level2;
  converted.at(10) = 3;
  converted.resize(converted.size() - 2);
  SLMessage::AppendCRC(converted);
  return converted;
}

std::uint32_t SLRouting::CommandID(const ByteArray &level2) {
  return level2.size() < 5 ? 0 : SLMessage::ReadLE32(level2, 1);
}

ByteArray SLRouting::BuildBasicAck(std::uint32_t id) {
  ByteStream stream(TarvoFramework::BitConvert::LittleEndian);
  // With no body this is the smallest message, 7 + 2 = 9 bytes.
  PutHeader(stream, 19, id, 0);
  return Finish(stream);
}

ByteArray SLRouting::BuildSetDefaultComms(unsigned char path) {
  // The body length says what follows: 16 bytes.
  ByteStream stream(TarvoFramework::BitConvert::LittleEndian);
  PutHeader(stream, 10, 0, 16);
  // 1 + 2 + 1 bytes here and 12 zeros make the 16 of the header.
  stream << static_cast<unsigned char>(0x10) << static_cast<unsigned short>(10) << path;
  for (int i = 0; i < 12; ++i)
    stream << static_cast<unsigned char>(0);
  return Finish(stream);
}

ByteArray SLRouting::BuildReadVehicleID(double latitude, double longitude) {
  ByteStream stream(TarvoFramework::BitConvert::LittleEndian);
  PutHeader(stream, 10, 0, 16);
  // 1 + 2 bytes, five zeros and two 4-byte positions make up the 16.
  stream << static_cast<unsigned char>(0x10) << static_cast<unsigned short>(14);
  for (int i = 0; i < 5; ++i)
    stream << static_cast<unsigned char>(0);
  stream << static_cast<int>(ScaledPosition(latitude))
         << static_cast<int>(ScaledPosition(longitude));
  return Finish(stream);
}

ByteArray SLRouting::BuildHeartBeatEntry(std::int32_t latitude, std::int32_t longitude,
                                         std::uint32_t time, unsigned char disposition,
                                         const std::string &statusText) {
  ByteStream stream(TarvoFramework::BitConvert::LittleEndian);
  stream << static_cast<int>(latitude) << static_cast<int>(longitude) << static_cast<unsigned>(time)
         << disposition;
  // Cut or padded with spaces to exactly ten bytes, so that the entry is 4 + 4 + 4 + 1 + 10 = 23
  // bytes, the size BuildHeartBeat counts on.
  std::string text = statusText.substr(0, 10);
  text.resize(10, ' ');
  for (char c : text)
    stream << static_cast<unsigned char>(c);
  return stream.AsBytes();
}

ByteArray SLRouting::BuildHeartBeat(unsigned target, const std::vector<ByteArray> &entries) {
  // The sample count is one byte.
  const std::size_t count = std::min<std::size_t>(entries.size(), 255);
  ByteStream stream(TarvoFramework::BitConvert::LittleEndian);
  // Eight fixed bytes and 23 for each entry: two entries give 54. An entry of another size would
  // make this length wrong, and entries after the 255th are dropped.
  PutHeader(stream, 113, 0, 8 + 23 * count);
  // The address goes high byte first although the stream is little-endian: 0x0123 is sent as 01
  // 23.
  stream << 10u << static_cast<unsigned char>(target >> 8) << static_cast<unsigned char>(target)
         << static_cast<unsigned char>(0) << static_cast<unsigned char>(count);
  for (std::size_t i = 0; i < count; ++i)
    stream.Put(entries[i]);
  return Finish(stream);
}

ByteArray SLRouting::ForBoard(const ByteArray &level2) {
  ByteArray message;
  message.reserve(level2.size() + 2);
  message.push_back(0x01);
  message.push_back(0x00);
  message.GetBytes().insert(message.end(), level2.begin(), level2.end());
  return message;
}

bool SLRouting::IsSynchronisedCode(unsigned code) {
  // Both ends of a range belong to it. New Waypoint, 0x8000, falls in 0x8000 to 0x8002, while Read
  // Waypoint, 0x8003, does not.
  static const struct {
    unsigned first, last;
  } ranges[] = {{0x0000, 0x0006}, {0x0008, 0x0008}, {0x000A, 0x000A}, {0x000E, 0x000F},
                {0x1006, 0x1006}, {0x2000, 0x2006}, {0x4001, 0x4003}, {0x5001, 0x5003},
                {0x6000, 0x6000}, {0x7000, 0x7003}, {0x8000, 0x8002}, {0x8101, 0x8102},
                {0x8200, 0x8200}, {0x9000, 0x9002}, {0x9004, 0x9008}, {0x9100, 0x9101},
                {0xA000, 0xA000}, {0xA500, 0xA502}, {0xA504, 0xA505}, {0xA51E, 0xA51E},
                {0xB001, 0xB001}, {0xE000, 0xE000}, {0xF000, 0xF000}};
  for (const auto &range : ranges)
    if (code >= range.first && code <= range.last)
      return true;
  return false;
}

bool SLRouting::IsSynchronisedCommand(const ByteArray &level2) {
  return level2.size() >= 10 && IsSynchronisedCode(SLMessage::CommandCode(level2));
}

bool SLRouting::IsSynchRequest(const ByteArray &level2, const std::string &keyword) {
  static const std::string verb = "--synch";
  // The length at bytes 13 and 14 needs 15 bytes; this also keeps the subtraction of 15 below from
  // wrapping round.
  if (level2.size() < 15 || SLMessage::CommandCode(level2) != 0x9100)
    return false;
  const std::size_t length = SLMessage::ReadLE16(level2, 13);
  // The text must hold at least the keyword, one separator and the seven letters of the verb, so a
  // four-letter keyword needs 12. It must also lie wholly within the message.
  if (length < keyword.size() + verb.size() + 1 || level2.size() - 15 < length)
    return false;
  try {
    const TarvoFramework::CmdLineParser words(
        std::string(level2.begin() + 15, level2.begin() + 15 + length));
    return words.Count() == 2 && boost::algorithm::iequals(words[0], keyword) &&
           boost::algorithm::iequals(words[1], verb);
  } catch (const std::exception &) {
    return false; // text that does not split into words is no request
  }
}

ByteArray SLRouting::BuildSynchMessage(const SavedMessage &saved, std::uint32_t commandID) {
  // The body length has to fit 16 bits with its 30 fixed bytes, so 65505 bytes pass and 65506
  // throw.
  if (saved.message.size() > maxSynchPayload)
    throw std::length_error("BuildSynchMessage: a message of " +
                            std::to_string(saved.message.size()) +
                            " bytes does not fit a synch message");
  ByteStream stream(TarvoFramework::BitConvert::LittleEndian);
  PutHeader(stream, 113, commandID, 30 + saved.message.size());
  stream << 11u << static_cast<unsigned char>(saved.senderAddress >> 8)
         << static_cast<unsigned char>(saved.senderAddress) << static_cast<unsigned char>(0)
         << static_cast<unsigned char>(1);
  // A time before the epoch becomes 0, since converting a negative double to unsigned is
  // undefined. Fractions of a second are cut off.
  stream << static_cast<int>(PackedPosition(saved.latitude))
         << static_cast<int>(PackedPosition(saved.longitude))
         << static_cast<unsigned>(saved.savedTime < 0 ? 0 : saved.savedTime);
  // Ten bytes in any case: with the 8 bytes of addressing and 12 of position and time they make
  // the fixed 30.
  std::string text = saved.statusText.substr(0, 10);
  text.resize(10, ' ');
  for (char c : text)
    stream << static_cast<unsigned char>(c);
  stream.Put(saved.message);
  return Finish(stream);
}

ByteArray SLRouting::BuildSynchAck(std::uint32_t commandID) {
  ByteStream stream(TarvoFramework::BitConvert::LittleEndian);
  PutHeader(stream, 61, commandID, 6);
  // 1 + 1 + 2 + 2 bytes make the body of 6.
  stream << static_cast<unsigned char>(0) << static_cast<unsigned char>(3)
         << static_cast<unsigned short>(2) << static_cast<unsigned char>('O')
         << static_cast<unsigned char>('K');
  return Finish(stream);
}

bool SLRouting::ReadNewWaypoint(const ByteArray &level2, NewWaypoint &out) {
  // The longitude ends at byte 22, hence 23. On false, out is left untouched; on true its values
  // are as sent, and checking them against the waypoint and position limits is up to the caller.
  if (level2.size() < 23 || SLMessage::CommandCode(level2) != newWaypointCode)
    return false;
  out.number = level2[14];
  out.latitude = static_cast<std::int32_t>(SLMessage::ReadLE32(level2, 15));
  out.longitude = static_cast<std::int32_t>(SLMessage::ReadLE32(level2, 19));
  return true;
}

ByteArray SLRouting::BuildNewWaypointCommand(const NewWaypoint &waypoint,
                                             std::uint32_t vehicleUniqueID) {
  ByteStream level2(TarvoFramework::BitConvert::LittleEndian);
  PutHeader(level2, 10, 0, 16);
  // The four zero bytes put the number at byte 14 and the positions at 15 and 19, where
  // ReadNewWaypoint looks for them.
  level2 << static_cast<unsigned char>(0x10) << static_cast<unsigned short>(newWaypointCode) << 0u
         << static_cast<unsigned char>(waypoint.number) << static_cast<int>(waypoint.latitude)
         << static_cast<int>(waypoint.longitude);
  const ByteArray command = Finish(level2);

  // The outer header is big-endian, unlike the command inside it, so the two need separate
  // streams.
  ByteStream header(TarvoFramework::BitConvert::BigEndian);
  // This length counts what follows its own field: the header has 30 bytes and the command 25, so
  // 25 + 27 = 52 of the 55.
  header << static_cast<unsigned char>(0x24) << static_cast<unsigned short>(command.size() + 27)
         << static_cast<unsigned char>('A') << static_cast<unsigned char>(0)
         << static_cast<unsigned char>(0x15);
  for (char c : std::string("SRRC"))
    header << static_cast<unsigned char>(c);
  header << static_cast<unsigned>(vehicleUniqueID);
  for (int i = 0; i < 13; ++i)
    header << static_cast<unsigned char>(0);
  header << static_cast<unsigned char>('B') << static_cast<unsigned short>(command.size());
  ByteArray message = header.AsBytes();
  message.GetBytes().insert(message.end(), command.begin(), command.end());
  return message;
}

ByteArray SLRouting::BuildReadWaypoint(unsigned number, double latitude, double longitude) {
  // The length field says 18, as the board expects, though 16 body bytes follow.
  ByteStream stream(TarvoFramework::BitConvert::LittleEndian);
  // The number also serves as the message ID, the same four bytes that ReadOwnMessage takes as the
  // waypoint number.
  PutHeader(stream, 10, number, 18);
  stream << static_cast<unsigned char>(0x10) << static_cast<unsigned short>(0x8003)
         << static_cast<unsigned char>(number) << 0u << static_cast<int>(ScaledPosition(latitude))
         << static_cast<int>(ScaledPosition(longitude));
  return Finish(stream);
}

std::int32_t SLRouting::ScaledPosition(double degrees) {
  // Keeps the cast defined: NaN, infinity and huge values cannot be converted, while 360 degrees
  // gives 216000000, which fits. For example, 45.5 becomes 27300000.
  if (!std::isfinite(degrees) || std::fabs(degrees) > 360.0)
    return 0;
  return static_cast<std::int32_t>(degrees * 600000.0);
}

std::int32_t SLRouting::PackedPosition(double degrees) {
  // The same bound as in ScaledPosition, applied before the value reaches the library's
  // conversion.
  if (!std::isfinite(degrees) || std::fabs(degrees) > 360.0)
    return 0;
  return Tidings::TelemetryEventBase::ConvertDoublePosToInt(degrees);
}

} // namespace Shorecomm
} // namespace Brinewright
