#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Brinewright {
namespace Shorecomm {

// The shore framing as pure functions: the relay header and relay status the
// vehicle writes, the channel status and level-3 messages the shore answers
// with, and the CRC they carry. Nothing here logs or keeps state.
class SLMessage {
public:
  static constexpr std::size_t relayHeaderLength = 51;
  static constexpr std::size_t relayStatusLength = 20;
  static constexpr std::size_t channelStatusLength = 15;
  static constexpr std::size_t level3HeaderLength = 30;
  // Fewer bytes than this after the last level-3 message wait for the next chunk.
  static constexpr std::size_t level3MinimumTake = 32;

  struct _SR_RELAYSTATUS_ {
    unsigned char bytes[relayStatusLength];
  };

  // Fills the record at the given UTC time (now when 0).
  static void GetRelayStatusMessage(_SR_RELAYSTATUS_ *record, bool flag0, bool flag1, bool flag2,
                                    bool flag3, bool secure, unsigned char signalStrength = 255,
                                    std::time_t when = 0);
  // CRC-16/ARC over every byte; std::out_of_range for an empty array.
  static unsigned short GetCRC(const TarvoFramework::ByteArray &bytes);
  // Appends GetCRC, low byte first.
  static void AppendCRC(TarvoFramework::ByteArray &bytes);
  // The 51-byte relay header, then the payload; std::length_error for a
  // payload too long for the header's 16-bit length.
  static TarvoFramework::ByteArray GetOutgoingRelayMessage(const TarvoFramework::ByteArray &payload,
                                                           unsigned char protocolRevision,
                                                           int vehicleUniqueID, int sessionID,
                                                           unsigned short budget,
                                                           std::time_t when = 0);
  // The 30-byte level-3 header (the IMEI cut or padded with zeros to 15
  // characters), then the level-2 message; std::length_error when the message
  // is too long for the header's 16-bit length.
  static TarvoFramework::ByteArray PrependLevel3Header(const TarvoFramework::ByteArray &level2,
                                                       const std::string &imei,
                                                       unsigned char protocolRevision);

  enum class ChannelStatusCheck { Accepted, TooShort, WrongSize, WrongCRC, NotExtended };
  // Checks the first bytes of an opening chunk against the CRC of the relay
  // status last sent.
  static ChannelStatusCheck CheckChannelStatus(const TarvoFramework::ByteArray &data,
                                               unsigned short expectedCRC);

  // The level-3 messages from a position on: complete messages, what is
  // left for the next chunk, and the faults met on the way.
  struct Level3Split {
    std::vector<TarvoFramework::ByteArray> messages;
    TarvoFramework::ByteArray tail;
    // A length ran past the data; its length.
    std::size_t overrunLength = 0;
    // Messages whose length cannot hold a level-3 header, skipped.
    std::size_t shortMessages = 0;
  };
  static Level3Split SplitLevel3Messages(const TarvoFramework::ByteArray &data, std::size_t from);

  // The command code of a level-2 command (LE16 at bytes 8 and 9); 0 for a
  // message too short to hold one.
  static unsigned short CommandCode(const TarvoFramework::ByteArray &level2);
  static unsigned ReadLE16(const TarvoFramework::ByteArray &bytes, std::size_t at);
  static unsigned ReadBE16(const TarvoFramework::ByteArray &bytes, std::size_t at);
  static std::uint32_t ReadLE32(const TarvoFramework::ByteArray &bytes, std::size_t at);

  // Each byte as two upper-case hexadecimal digits and a blank.
  static std::string HexBytes(const TarvoFramework::ByteArray &bytes);
  // Whether a dump of the bytes could show secure-channel key material: a
  // board key message (type 161) or anything holding an authenticate command.
  static bool MayHoldSecrets(const TarvoFramework::ByteArray &bytes);
  // The text for a log line: the dump, or the type and length only where
  // MayHoldSecrets.
  static std::string SafeDump(const TarvoFramework::ByteArray &bytes, bool splitView);
};

} // namespace Shorecomm
} // namespace Brinewright
