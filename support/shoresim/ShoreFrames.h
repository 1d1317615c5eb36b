#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace Brinewright {
namespace ShoreSim {

// What a shore server writes, built the way it writes it.

// A level-2 command: type, transaction field, LE16 body length, structure
// ID, LE16 command code, the data, then the CRC.
TarvoFramework::ByteArray Level2Command(unsigned char type, std::uint32_t transaction,
                                        unsigned short command,
                                        const TarvoFramework::ByteArray &data = {});
// A level-2 message of a type with a body and its CRC.
TarvoFramework::ByteArray Level2Message(unsigned char type, std::uint32_t transaction,
                                        const TarvoFramework::ByteArray &body = {});
// The 15-byte channel status echoing a relay status CRC.
TarvoFramework::ByteArray ChannelStatus(unsigned short relayCRC, unsigned char flags = 0x02);
// A level-3 message around a level-2 message.
TarvoFramework::ByteArray Level3(const TarvoFramework::ByteArray &level2,
                                 unsigned char revision = 32);
TarvoFramework::ByteArray Bytes(const std::string &text);
TarvoFramework::ByteArray Of(std::initializer_list<unsigned char> bytes);
TarvoFramework::ByteArray Filled(std::size_t count, unsigned char value);

// The printable characters of a level-2 message's body, the others left out.
std::string Level2Text(const TarvoFramework::ByteArray &level2);

// The shore's answer to a board message: a command the vehicle hands to the board as it is,
// whose data is "SHORE ANSWER: " and the message's text; the number tells answers apart.
TarvoFramework::ByteArray BoardAnswer(const std::string &text, std::uint32_t number);

// The secure exchange's key material, as the board and the shore share it.
struct SecureKeys {
  SecureKeys();
  TarvoFramework::ByteArray key; // 32 bytes
  std::string passPhrase;        // 20 characters
  std::string channelID;         // 32 characters
};

// The board's "Secure On Ack 2" (type 161): three variable parts (the
// first a bytes of parts, the second the rest, the third empty), then the key
// material and a CRC.
TarvoFramework::ByteArray SecureOnAck2(const SecureKeys &keys,
                                       const TarvoFramework::ByteArray &parts = {},
                                       std::size_t a = 0);
// The shore's authenticate command: the channel ID in clear, the pass phrase
// encrypted with the key.
TarvoFramework::ByteArray Authenticate(const SecureKeys &keys, const std::string &passPhrase,
                                       const std::string &channelID,
                                       std::uint32_t transaction = 0xCAFE0001);
// A level-2 message in an envelope under the key.
TarvoFramework::ByteArray Envelope(const SecureKeys &keys, const TarvoFramework::ByteArray &clear);
// The clear message in an envelope; empty when it does not verify.
TarvoFramework::ByteArray OpenEnvelope(const SecureKeys &keys,
                                       const TarvoFramework::ByteArray &envelope);

} // namespace ShoreSim
} // namespace Brinewright
