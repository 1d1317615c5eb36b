/*
 * Builds the shore side's messages for the vehicle as byte arrays, and reads a few of them back.
 * Level2Message is the common frame; Level2Command puts a command number in its body, and
 * BoardAnswer and Authenticate build on that. The secure messages share Sealed, which encrypts
 * under the key in SecureKeys, and OpenEnvelope undoes what Envelope makes. Multi-byte numbers
 * written here are little-endian.
 */
#include "ShoreFrames.h"

#include "Cipherkit/CryptoProcessor.h"
#include "HostlinkLib/shore/SLMessage.h"

#include <vector>

namespace Brinewright {
namespace ShoreSim {

using Shorecomm::SLMessage;
using TarvoFramework::ByteArray;

namespace {

void PutLE16(ByteArray &bytes, unsigned value) {
  bytes.push_back(static_cast<unsigned char>(value));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

} // namespace

ByteArray Level2Message(unsigned char type, std::uint32_t transaction, const ByteArray &body) {
  ByteArray message;
  message.push_back(type);
  // Low half first, each half low byte first, which together makes one little-endian 32-bit
  // number.
  PutLE16(message, transaction & 0xFFFF);
  PutLE16(message, transaction >> 16);
  // Counts the body alone, without the 7 bytes before it or the CRC. The field has 16 bits, so a
  // body must stay below 65536 bytes.
  PutLE16(message, static_cast<unsigned>(body.size()));
  message.insert(message.end(), body.begin(), body.end());
  SLMessage::AppendCRC(message);
  return message;
}

ByteArray Level2Command(unsigned char type, std::uint32_t transaction, unsigned short command,
                        const ByteArray &data) {
  ByteArray body;
  // This marker and the command number add 3 bytes to the body, so 5 bytes of data give a length
  // field of 8.
  body.push_back(0x1E);
  PutLE16(body, command);
  body.insert(body.end(), data.begin(), data.end());
  return Level2Message(type, transaction, body);
}

ByteArray ChannelStatus(unsigned short relayCRC, unsigned char flags) {
  ByteArray status;
  PutLE16(status, 20);
  PutLE16(status, relayCRC);
  status.push_back(flags);
  // Pads with spaces to the fixed length after the 5 bytes written above.
  status.resize(SLMessage::channelStatusLength, ' ');
  return status;
}

ByteArray Level3(const ByteArray &level2, unsigned char revision) {
  return SLMessage::PrependLevel3Header(level2, "300234010123450", revision);
}

ByteArray Bytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

ByteArray Of(std::initializer_list<unsigned char> bytes) {
  return ByteArray(bytes.begin(), bytes.end());
}

ByteArray Filled(std::size_t count, unsigned char value) {
  ByteArray bytes;
  bytes.resize(count, value);
  return bytes;
}

std::string Level2Text(const ByteArray &level2) {
  // Type, transaction and length before the body; the CRC after it.
  std::string text;
  // Adding 2 to the index, rather than subtracting 2 from the unsigned size, keeps a message
  // shorter than the CRC from wrapping round; it gives an empty text. Bytes outside printable
  // ASCII are left out.
  for (std::size_t at = 7; at + 2 < level2.size(); ++at)
    if (level2[at] >= 0x20 && level2[at] < 0x7F)
      text += static_cast<char>(level2[at]);
  return text;
}

ByteArray BoardAnswer(const std::string &text, std::uint32_t number) {
  const unsigned short answerCommand = 0x3001; // no command the vehicle acts on itself
  // The running number gives successive answers different transactions: number 3 becomes
  // 0x5A000003.
  return Level2Command(10, 0x5A000000u + number, answerCommand, Bytes("SHORE ANSWER: " + text));
}

// The sizes matter: 32 bytes of key, 20 of pass phrase and 32 of channel identifier make the 84
// that SecureOnAck2 adds to its length.
SecureKeys::SecureKeys()
    : passPhrase("PassPhraseOfTwenty!!"), channelID("ChannelIdentifierOf32Characters!") {
  for (int i = 0; i < 32; ++i)
    key.push_back(static_cast<unsigned char>(0x40 + i));
}

namespace {

// The IV, the ciphertext length and the ciphertext of the clear bytes.
ByteArray Sealed(const SecureKeys &keys, const ByteArray &clear) {
  Cipherkit::CryptoProcessor cipher;
  cipher.SetKey(keys.key.data(), static_cast<int>(keys.key.size()));
  unsigned char iv[16];
  Cipherkit::CryptoProcessor::GenerateRandomIV(16, iv);
  // The spare 16 bytes leave room for ciphertext longer than the clear bytes; the length set by
  // Encrypt decides how many are used.
  std::vector<unsigned char> out(clear.size() + 16);
  int length = 0;
  cipher.Encrypt(clear.data(), static_cast<int>(clear.size()), iv, 16, out.data(), &length);
  ByteArray sealed;
  // The order is the IV length (1 byte), the ciphertext length (2 bytes), the IV, then the
  // ciphertext. The IV is random, so tests cannot compare the result with fixed bytes.
  sealed.push_back(16);
  PutLE16(sealed, static_cast<unsigned>(length));
  sealed.insert(sealed.end(), iv, iv + 16);
  sealed.insert(sealed.end(), out.begin(), out.begin() + length);
  return sealed;
}

} // namespace

ByteArray SecureOnAck2(const SecureKeys &keys, const ByteArray &parts, std::size_t a) {
  ByteArray message;
  message.push_back(161);
  PutLE16(message, 0x0201);
  PutLE16(message, 0x0403);
  // The 6 covers the three 16-bit fields that follow. With 10 bytes of parts and a = 4, the length
  // is 100 and the fields hold 4, 6 and 0. The split point must not exceed the size of parts, or
  // the second field wraps round.
  PutLE16(message, static_cast<unsigned>(6 + parts.size() + 84));
  PutLE16(message, static_cast<unsigned>(a));
  PutLE16(message, static_cast<unsigned>(parts.size() - a));
  PutLE16(message, 0);
  message.insert(message.end(), parts.begin(), parts.end());
  message.insert(message.end(), keys.key.begin(), keys.key.end());
  message.insert(message.end(), keys.passPhrase.begin(), keys.passPhrase.end());
  message.insert(message.end(), keys.channelID.begin(), keys.channelID.end());
  SLMessage::AppendCRC(message);
  return message;
}

ByteArray Authenticate(const SecureKeys &keys, const std::string &passPhrase,
                       const std::string &channelID, std::uint32_t transaction) {
  // The channel identifier travels in clear and only the pass phrase is sealed. Both come from the
  // arguments; the keys supply just the cipher key, so a caller can send values that differ from
  // those in keys.
  ByteArray data = Bytes(channelID);
  const ByteArray sealed = Sealed(keys, Bytes(passPhrase));
  data.insert(data.end(), sealed.begin(), sealed.end());
  return Level2Command(10, transaction, 0xA501, data);
}

ByteArray Envelope(const SecureKeys &keys, const ByteArray &clear) {
  ByteArray envelope = Of({0xA6});
  const ByteArray sealed = Sealed(keys, clear);
  envelope.insert(envelope.end(), sealed.begin(), sealed.end());
  SLMessage::AppendCRC(envelope);
  return envelope;
}

ByteArray OpenEnvelope(const SecureKeys &keys, const ByteArray &envelope) {
  if (envelope.size() < 4)
    return ByteArray();
  // Follows the layout of Envelope: type at 0, IV length at 1, ciphertext length at 2 and 3, IV
  // from 4.
  const std::size_t n = envelope[1], c = SLMessage::ReadLE16(envelope, 2);
  // An IV of 16 and a ciphertext of 32 need at least 52 bytes. A shorter envelope gives an empty
  // result, and bytes beyond, such as the CRC, are not looked at.
  if (4 + n + c > envelope.size())
    return ByteArray();
  Cipherkit::CryptoProcessor cipher;
  cipher.SetKey(keys.key.data(), static_cast<int>(keys.key.size()));
  std::vector<unsigned char> out(c + 16);
  int length = 0;
  cipher.Decrypt(envelope.data() + 4 + n, static_cast<int>(c), envelope.data() + 4,
                 static_cast<int>(n), out.data(), &length);
  return ByteArray(out.data(), static_cast<std::size_t>(length));
}

} // namespace ShoreSim
} // namespace Brinewright
