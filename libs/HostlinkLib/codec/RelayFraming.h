#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace Brinewright::Hostlink {

// The framing that the shore-communications and relay programs share towards a
// shore server, as pure functions: the 51-byte relay header, the 20-byte relay
// status, the CRC of level-2 messages, the priority of queued level-2 messages,
// the reply to a secure-mode command, and the few level-2 fields they read.
// Nothing here logs or keeps state. The two programs differ only in the header's
// form (RelayHeaderForm).

constexpr std::size_t relayHeaderLength = 51;
constexpr std::size_t relayStatusLength = 20;
constexpr std::size_t secureCommandReplyLength = 9;

// How one program writes the relay header: its four-character tag, and whether the
// payload length also stands in bytes 35-36.
struct RelayHeaderForm {
  const char *tag;
  bool payloadLengthField;
};

// The relay status at the given UTC time (now when 0): flags in bits 0-3 and the
// secure flag in bit 7 of byte 7, the CRC of bytes 0-17 in bytes 18-19.
void FillRelayStatus(unsigned char (&status)[relayStatusLength], bool flag0, bool flag1, bool flag2,
                     bool flag3, bool secure, unsigned char signalStrength, std::time_t when = 0);

// The relay header, then the payload; std::length_error for a payload too long for
// the header's 16-bit length.
TarvoFramework::ByteArray
ComposeRelayMessage(const TarvoFramework::ByteArray &payload, const RelayHeaderForm &form,
                    unsigned char protocolRevision, std::uint32_t vehicleUniqueID,
                    std::uint32_t sessionID, unsigned short budget, std::time_t when = 0);

// CRC-16/ARC from 0 over every byte (0 for none), and appended low byte first.
unsigned short Level2CRC(const TarvoFramework::ByteArray &bytes);
void AppendLevel2CRC(TarvoFramework::ByteArray &bytes);

// 5 (165), 4, 3, 2 or 1 (type 27 by byte 13), else 0; an empty message and a type-27
// message too short for byte 13 rank lowest among their kind.
int Level2Priority(const TarvoFramework::ByteArray &message);

// The 9-byte reply to a secure-mode command: type, the command's bytes 1-4 (zeros
// where it is shorter), two zero bytes and the CRC.
TarvoFramework::ByteArray SecureCommandReply(unsigned char type,
                                             const TarvoFramework::ByteArray &command);

// Field readers; std::out_of_range past the end.
unsigned ReadLE16(const TarvoFramework::ByteArray &bytes, std::size_t at);
unsigned ReadBE16(const TarvoFramework::ByteArray &bytes, std::size_t at);
std::uint32_t ReadLE32(const TarvoFramework::ByteArray &bytes, std::size_t at);
void PutLE16(TarvoFramework::ByteArray &bytes, std::size_t at, unsigned value);
// The command code (bytes 8-9, little-endian); 0 for a message too short to hold one.
unsigned short Level2CommandCode(const TarvoFramework::ByteArray &level2);

// Whether a dump of the bytes could show secure-channel key material: a board key
// message (type 161) or anything holding an authenticate command.
bool MayHoldSecrets(const TarvoFramework::ByteArray &bytes);
// The text for a log line: the dump, or the type and length only where MayHoldSecrets.
std::string SafeDump(const TarvoFramework::ByteArray &bytes, bool splitView);

} // namespace Brinewright::Hostlink
