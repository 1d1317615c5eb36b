/*
 * Wraps level-2 messages in encrypted envelopes, unwraps them, and moves the channel between clear
 * text and encryption. ProcessSecureOnAck2 takes the key material out of a message and keys the
 * standby cipher; VerifySecureAuthenticate later checks a command against the stored pass phrase
 * and channel ID and arms a toggle. An incoming secure-off command arms the opposite toggle. An
 * armed toggle takes effect when OutgoingLevel2Message meets a message with the remembered
 * transaction ID: the ciphers swap and later traffic follows the new state.
 */
#include "SLCryptoProcessor.h"

#include "SLMessage.h"

#include "Cipherkit/CryptoProcessor.h"

#include <boost/make_shared.hpp>

#include <vector>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// EncryptPacket also writes this length into a single envelope byte, so it has to stay below 256.
const std::size_t ivLength = 16;
const std::size_t passPhraseLength = 20;
const std::size_t channelIDLength = 32;
// Key, pass phrase and channel ID in the board's "Secure On Ack 2".
const std::size_t keyMaterialLength =
    Cipherkit::CryptoProcessor::keyLength + passPhraseLength + channelIDLength;

// Stores the low byte first, so 300 (0x012C) becomes 2C 01. It overwrites and does not grow the
// array: both bytes must already exist.
void PutLE16(ByteArray &bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<unsigned char>(value);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

} // namespace

// Two ciphers are kept so that a new key can be loaded into the standby one while the active one
// still serves current traffic.
SLCryptoProcessor::SLCryptoProcessor(Logger &logger)
    : logger(logger), activeCipher(boost::make_shared<Cipherkit::CryptoProcessor>()),
      standbyCipher(boost::make_shared<Cipherkit::CryptoProcessor>()) {}

SLCryptoProcessor::~SLCryptoProcessor() {
  Log(Logger::LT_DEBUG, "Crypto Processor Destructor");
}

void SLCryptoProcessor::Log(Logger::LogType type, const std::string &text) const {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

ByteArray SLCryptoProcessor::IncomingLevel2Message(const ByteArray &message) {
  std::lock_guard<std::mutex> lock(incomingLock);
  ByteArray result;
  if (encrypted) {
    Log(Logger::LT_DEBUG, "SLCryptoProcessor incoming secure level-2 message");
    result = DecryptPacket(message);
  } else {
    Log(Logger::LT_DEBUG, "SLCryptoProcessor incoming clear-text level-2 message");
    result = message;
  }
  // A failed decryption gives an empty array, for which CommandCode returns 0 instead of reading
  // past the end.
  switch (SLMessage::CommandCode(result)) {
  case secureOnCommand:
    Log(Logger::LT_DEBUG, "SLCryptoProcessor Secure on");
    // Changes only the low byte of the command code. The last two bytes, the old CRC, no longer
    // fit the content, so they are cut off and computed anew.
    result[8] = 0x1E;
    result.resize(result.size() - 2);
    SLMessage::AppendCRC(result);
    break;
  case secureOffCommand:
    Log(Logger::LT_DEBUG, "SLCryptoProcessor Secure off");
    // The state does not change yet, because the answer to this command still has to go out. Its
    // transaction ID is kept so that OutgoingLevel2Message can recognize that answer.
    togglePending = true;
    nextSecureState = false;
    toggleTransactionID = SLMessage::ReadLE32(result, 1);
    break;
  default:
    break;
  }
  return result;
}

ByteArray SLCryptoProcessor::OutgoingLevel2Message(const ByteArray &message) {
  std::lock_guard<std::mutex> lock(outgoingLock);
  // The size test comes first because the transaction ID fills bytes 1 to 4.
  if (togglePending && message.size() >= 5 &&
      SLMessage::ReadLE32(message, 1) == toggleTransactionID) {
    Log(Logger::LT_DEBUG, "SLCryptoProcessor outgoing clear-text level-2 message");
    // The message that completes the toggle is returned as it came, in clear text, in both
    // directions of the change. Encryption starts or stops with the message after it.
    activeCipher.swap(standbyCipher);
    encrypted = nextSecureState;
    Log(Logger::LT_INFO, std::string("SLCryptoProcessor Toggling Security State. Channel is now ") +
                             (encrypted ? "SECURE" : "NOT SECURE"));
    togglePending = false;
    return message;
  }
  if (encrypted) {
    Log(Logger::LT_DEBUG, "SLCryptoProcessor outgoing secure level-2 message");
    return EncryptPacket(message);
  }
  Log(Logger::LT_DEBUG, "SLCryptoProcessor outgoing clear-text level-2 message");
  return message;
}

ByteArray SLCryptoProcessor::EncryptPacket(const ByteArray &message) {
  Log(Logger::LT_DEBUG,
      "SLCryptoProcessor to encrypt clear message = " + SLMessage::SafeDump(message, false));
  // The envelope's 16-bit length holds the ciphertext, tag included.
  if (message.size() + Cipherkit::CryptoProcessor::tagLength > 0xFFFF) {
    Log(Logger::LT_ERROR, "SLCryptoProcessor message of " + std::to_string(message.size()) +
                              " bytes is too long for an envelope");
    return ByteArray();
  }
  unsigned char iv[ivLength];
  Cipherkit::CryptoProcessor::GenerateRandomIV(ivLength, iv);
  // Rounds up to a multiple of 8 that is at least 8 above the message size: 10 bytes give 24. Only
  // the first outLength bytes go into the envelope.
  std::vector<unsigned char> out((message.size() + 15) / 8 * 8, 0);
  int outLength = 0;
  activeCipher->Encrypt(message.data(), static_cast<int>(message.size()), iv, ivLength, out.data(),
                        &outLength);
  ByteArray envelope;
  envelope.push_back(envelopeType);
  envelope.push_back(static_cast<unsigned char>(ivLength));
  // Bytes 2 and 3 are made here and filled with the ciphertext length. The layout is type, IV
  // length, ciphertext length, IV, ciphertext, CRC, and DecryptPacket relies on the same offsets.
  envelope.resize(4);
  PutLE16(envelope, 2, static_cast<unsigned>(outLength));
  envelope.insert(envelope.end(), iv, iv + ivLength);
  envelope.insert(envelope.end(), out.begin(), out.begin() + outLength);
  SLMessage::AppendCRC(envelope);
  return envelope;
}

// Serves both envelopes and the authenticate command, which place IV and ciphertext at different
// offsets. An empty result stands for refused lengths, so callers must treat it as a failure.
ByteArray SLCryptoProcessor::Decrypt(const Cipherkit::CryptoProcessor &cipher,
                                     const ByteArray &data, std::size_t ivAt, std::size_t ivBytes,
                                     std::size_t cipherAt, std::size_t cipherLength) const {
  // The lengths come from the message itself. With a 16-byte IV at 4 and 40 bytes of ciphertext at
  // 20, the array must hold at least 60 bytes.
  if (ivAt + ivBytes > data.size() || cipherAt + cipherLength > data.size()) {
    Log(Logger::LT_ERROR, "SLCryptoProcessor refused a message of " + std::to_string(data.size()) +
                              " bytes shorter than its lengths");
    return ByteArray();
  }
  std::vector<unsigned char> out((cipherLength + 15) / 8 * 8, 0);
  int outLength = 0;
  cipher.Decrypt(data.data() + cipherAt, static_cast<int>(cipherLength), data.data() + ivAt,
                 static_cast<int>(ivBytes), out.data(), &outLength);
  return ByteArray(out.data(), static_cast<std::size_t>(outLength));
}

ByteArray SLCryptoProcessor::DecryptPacket(const ByteArray &envelope) {
  if (envelope.size() < 4) {
    Log(Logger::LT_ERROR,
        "SLCryptoProcessor refused an envelope of " + std::to_string(envelope.size()) + " bytes");
    return ByteArray();
  }
  const std::size_t n = envelope[1];
  const std::size_t c = SLMessage::ReadLE16(envelope, 2);
  ByteArray clear = Decrypt(*activeCipher, envelope, 4, n, 4 + n, c);
  Log(Logger::LT_DEBUG,
      "SLCryptoProcessor decrypted message = " + SLMessage::SafeDump(clear, false));
  return clear;
}

// Returns false with the message untouched when it is too short. On success the message has lost
// its key material and carries a new type, length and CRC.
bool SLCryptoProcessor::ProcessSecureOnAck2(ByteArray &message) {
  Log(Logger::LT_DEBUG, "SLCryptoProcessor ProcessSecureOnAck2()");
  if (message.size() < 13) {
    Log(Logger::LT_ERROR, "SLCryptoProcessor refused a Secure On Ack 2 of " +
                              std::to_string(message.size()) + " bytes");
    return false;
  }
  // Three variable fields follow the 13 fixed bytes, and the key material comes after them. Field
  // lengths of 10, 20 and 30 put it at offset 73.
  const std::size_t k = 13 + SLMessage::ReadLE16(message, 7) + SLMessage::ReadLE16(message, 9) +
                        SLMessage::ReadLE16(message, 11);
  if (message.size() < k + keyMaterialLength) {
    Log(Logger::LT_ERROR, "SLCryptoProcessor refused a Secure On Ack 2 of " +
                              std::to_string(message.size()) + " bytes");
    return false;
  }
  // Only the standby cipher is keyed, so traffic under the active one goes on until the toggle
  // swaps them.
  standbyCipher->SetKey(message.data() + k, Cipherkit::CryptoProcessor::keyLength);
  const auto phrase = message.begin() + k + Cipherkit::CryptoProcessor::keyLength;
  storedPassPhrase.assign(phrase, phrase + passPhraseLength);
  storedChannelID.assign(phrase + passPhraseLength, phrase + passPhraseLength + channelIDLength);
  message[0] = 165;
  PutLE16(message, 5, (SLMessage::ReadLE16(message, 5) - keyMaterialLength) & 0xFFFF);
  // Cuts off the key material and everything behind it, the old CRC included, before a new CRC is
  // added.
  message.resize(k);
  SLMessage::AppendCRC(message);
  return true;
}

ByteArray SLCryptoProcessor::VerifySecureAuthenticate(const ByteArray &command) {
  bool match = false;
  // The fixed part is 45 bytes: the channel ID at 10 to 41, the IV length at 42 and the ciphertext
  // length at 43 and 44. The IV starts at 45.
  if (command.size() >= 45) {
    const std::string channelID(command.begin() + 10, command.begin() + 10 + channelIDLength);
    const std::size_t n = command[42];
    const std::size_t c = SLMessage::ReadLE16(command, 43);
    const ByteArray phrase = Decrypt(*standbyCipher, command, 45, n, 45 + n, c);
    // Without the empty test, a failed decryption would equal a pass phrase that was never stored.
    match = !storedPassPhrase.empty() &&
            std::string(phrase.begin(), phrase.end()) == storedPassPhrase &&
            channelID == storedChannelID;
  }
  if (match) {
    Log(Logger::LT_INFO, "SLCryptoProcessor Secure Authenticate Matches!");
    togglePending = true;
    nextSecureState = true;
    toggleTransactionID = SLMessage::ReadLE32(command, 1);
    return Acknowledgement(19, command);
  }
  Log(Logger::LT_ALERT, "SLCryptoProcessor Secure Authenticate did not match.");
  // A failed attempt also cancels a toggle that was armed earlier.
  togglePending = false;
  return Acknowledgement(37, command);
}

// Copies the command's transaction ID into bytes 1 to 4, which is what lets the answer trigger the
// armed toggle on its way out. Bytes 5 and 6 stay zero, and the CRC makes nine bytes in all.
ByteArray SLCryptoProcessor::Acknowledgement(unsigned char type, const ByteArray &command) {
  ByteArray answer;
  answer.resize(7, 0);
  answer[0] = type;
  for (std::size_t i = 1; i < 5 && i < command.size(); ++i)
    answer[i] = command[i];
  SLMessage::AppendCRC(answer);
  return answer;
}

} // namespace Shorecomm
} // namespace Brinewright
