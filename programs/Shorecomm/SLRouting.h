#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Brinewright {
namespace Shorecomm {

// The shore-link controller's reading and building of board and shore
// messages as pure functions: which channels a board message goes to, what a
// message from shore asks of the controller, and the level-2 messages the
// controller writes itself. Nothing here logs, locks or keeps state, and no
// input makes a function read past the end of its bytes.
class SLRouting {
public:
  // Level-1 types that carry a level-2 message to shore.
  static constexpr unsigned floatTelemetryData = 21;
  static constexpr unsigned sendForwardedCommand = 36;
  static constexpr unsigned ackRequestedPacket = 65;
  static constexpr unsigned broadcastAddress = 0xFFFF;
  // Set in a channel's disposition when its shore side wants no telemetry.
  static constexpr unsigned char noTelemetry = 0x08;
  static constexpr std::size_t level2HeaderLength = 7;
  // The smallest level-2 message: the header and the CRC.
  static constexpr std::size_t level2MinimumLength = 9;

  struct ChannelView {
    unsigned address;
    unsigned char disposition;
  };

  struct OutgoingRoute {
    enum Verdict {
      NoBytes,        // the event carried nothing
      UnknownType,    // a level-1 type the controller does not route
      ShortPrefix,    // too short for the level-1 prefix and a level-2 header
      MissingLevel2,  // fewer bytes than the level-2 length field says
      ShortForReader, // addressed to the controller, too short for what it reads
      VehicleID,      // the board's reply with the vehicle unique ID (value)
      WaypointAck,    // the board reports waypoint value at latitude, longitude
      WaypointNak,    // the board refuses waypoint value
      Routed          // to the channels in targets (perhaps none)
    };
    Verdict verdict = NoBytes;
    unsigned level1Type = 0;
    bool allChannels = false;
    // A broadcast that reached no channel.
    bool broadcast = false;
    TarvoFramework::ByteArray level2;
    std::uint32_t value = 0;
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
    std::vector<unsigned> targets;
  };

  // Takes a whole level-1 message from the board apart and decides where its
  // level-2 message goes. The channels are in ascending address order.
  static OutgoingRoute RouteOutgoing(const TarvoFramework::ByteArray &level1, unsigned destination,
                                     unsigned ownAddress, bool active,
                                     const std::vector<ChannelView> &channels);
  // The name of a routed level-1 type in log lines; empty for another type.
  static std::string Level1TypeName(unsigned type);

  // Messages from shore, level-2 part. Missing bytes never match.
  // Bytes 8 and 9, the command code, both zero.
  static bool IsComment(const TarvoFramework::ByteArray &level2);
  // Set default communications (type 10, code 10) naming the payload
  // computer's satellite channel (path 21).
  static bool IsSetDefaultToSatellite(const TarvoFramework::ByteArray &level2);
  // The same command naming the payload serial link (path 3), with a new CRC.
  static TarvoFramework::ByteArray ConvertToSerialDefault(const TarvoFramework::ByteArray &level2);
  // Little-endian 32 bits at bytes 1 to 4; 0 when missing.
  static std::uint32_t CommandID(const TarvoFramework::ByteArray &level2);

  // Messages the controller builds, CRC included.
  static TarvoFramework::ByteArray BuildBasicAck(std::uint32_t id);
  // Path 1 the vehicle's satellite modem, 3 the payload serial link.
  static TarvoFramework::ByteArray BuildSetDefaultComms(unsigned char path);
  // Latitude and longitude in degrees.
  static TarvoFramework::ByteArray BuildReadVehicleID(double latitude, double longitude);
  // One 23-byte heartbeat entry; positions packed, time in whole seconds.
  static TarvoFramework::ByteArray BuildHeartBeatEntry(std::int32_t latitude,
                                                       std::int32_t longitude, std::uint32_t time,
                                                       unsigned char disposition,
                                                       const std::string &statusText);
  // The heartbeat to the channel at target, with at most 255 entries.
  static TarvoFramework::ByteArray
  BuildHeartBeat(unsigned target, const std::vector<TarvoFramework::ByteArray> &entries);
  // 0x01 0x00 in front, as the board link expects a message from shore.
  static TarvoFramework::ByteArray ForBoard(const TarvoFramework::ByteArray &level2);

  // Synchronisation between channels.
  // A command kept for a channel that could not take it at once.
  struct SavedMessage {
    TarvoFramework::ByteArray message; // level-3 header and level-2 message
    double latitude = 0.0;             // degrees
    double longitude = 0.0;
    double savedTime = 0.0; // seconds since the epoch
    std::string statusText; // the sender's, 10 bytes
    std::uint32_t senderAddress = 0;
  };
  // The longest saved message a synch message can carry.
  static constexpr std::size_t maxSynchPayload = 0xFFFF - 30;
  static bool IsSynchronisedCode(unsigned code);
  // Whether the command code (bytes 8 and 9) is one that is synchronised.
  static bool IsSynchronisedCommand(const TarvoFramework::ByteArray &level2);
  // A console text command (code 0x9100) of exactly the keyword and "--synch".
  static bool IsSynchRequest(const TarvoFramework::ByteArray &level2, const std::string &keyword);
  // std::length_error when the saved message is longer than maxSynchPayload.
  static TarvoFramework::ByteArray BuildSynchMessage(const SavedMessage &saved,
                                                     std::uint32_t commandID);
  static TarvoFramework::ByteArray BuildSynchAck(std::uint32_t commandID);

  // Waypoints.
  static constexpr unsigned firstWaypoint = 1;
  static constexpr unsigned lastWaypoint = 254;
  static constexpr std::int32_t latitudeLimit = 54000000;   // 90 degrees
  static constexpr std::int32_t longitudeLimit = 108000000; // 180 degrees
  static constexpr unsigned newWaypointCode = 0x8000;
  struct NewWaypoint {
    unsigned number;
    std::int32_t latitude;
    std::int32_t longitude;
  };
  // Reads a New Waypoint command from shore; false for any other message or
  // one too short for its fields.
  static bool ReadNewWaypoint(const TarvoFramework::ByteArray &level2, NewWaypoint &out);
  // The 55-byte New Waypoint command behind a level-3 style header.
  static TarvoFramework::ByteArray BuildNewWaypointCommand(const NewWaypoint &waypoint,
                                                           std::uint32_t vehicleUniqueID);
  // The 25-byte Read Waypoint command; positions in degrees.
  static TarvoFramework::ByteArray BuildReadWaypoint(unsigned number, double latitude,
                                                     double longitude);

  // Degrees times 600000, cut toward zero; 0 for a value beyond any position.
  static std::int32_t ScaledPosition(double degrees);
  // The packed position of the telemetry records; 0 beyond any position.
  static std::int32_t PackedPosition(double degrees);
};

} // namespace Shorecomm
} // namespace Brinewright
