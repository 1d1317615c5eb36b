/*
 * Passes level-2 messages through in clear or enciphered, and changes between the two modes in
 * steps. A secure-on goes to the board rewritten; ProcessSecureOnAck2 puts the board's key into
 * the spare cipher and keeps its pass phrase and channel ID; VerifySecureAuthenticate checks the
 * shore's command against them with that cipher. A match, or a secure-off command, only records a
 * pending switch and its transaction ID. OutgoingLevel2Message makes the switch when a message
 * with that ID leaves, so answers must go through it.
 */
#include "HostlinkLib/shore/SecureChannel.h"

#include "HostlinkLib/codec/RelayFraming.h"

#include "Cipherkit/CryptoProcessor.h"

#include <boost/make_shared.hpp>

#include <vector>

namespace Brinewright {
namespace Hostlink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

const std::size_t ivLength = 16;
const std::size_t passPhraseLength = 20;
const std::size_t channelIDLength = 32;
// Key, pass phrase and channel ID in the board's "Secure On Ack 2".
const std::size_t keyMaterialLength =
    Cipherkit::CryptoProcessor::keyLength + passPhraseLength + channelIDLength;
// Type, identifier, length field and the three lengths A, B and C.
const std::size_t ack2FixedLength = 13;
// Bytes 10-41 channel ID, 42 the vector's length, 43-44 the ciphertext's.
const std::size_t authenticateFixedLength = 45;

} // namespace

// The logger is held by reference and the destructor still writes to it, so it must outlive the
// channel. The mode starts in clear.
SecureChannel::SecureChannel(Logger &logger, const std::string &logPrefix, bool traceMessages)
    : logger(logger), logPrefix(logPrefix), traceMessages(traceMessages),
      activeCipher(boost::make_shared<Cipherkit::CryptoProcessor>()),
      spareCipher(boost::make_shared<Cipherkit::CryptoProcessor>()) {}

SecureChannel::~SecureChannel() {
  Log(Logger::LT_DEBUG, "Crypto Processor Destructor");
}

void SecureChannel::Log(Logger::LogType type, const std::string &text) const {
  const std::string line = logPrefix + text;
  Logger::Locked locked(logger);
  locked->Write(type, line.c_str());
}

void SecureChannel::Trace(const std::string &text) const {
  if (traceMessages)
    Log(Logger::LT_DEBUG, text);
}

bool SecureChannel::IsEncrypted() const {
  std::lock_guard<std::mutex> lock(mutex);
  return encrypted;
}

ByteArray SecureChannel::IncomingLevel2Message(const ByteArray &message) {
  std::lock_guard<std::mutex> lock(mutex);
  Trace(encrypted ? "incoming secure level-2 message" : "incoming clear-text level-2 message");
  ByteArray result = encrypted ? Decrypt(message) : message;
  // Looked up in the clear form, so commands are recognised in both modes; an empty result has
  // code 0 and passes unchanged.
  switch (Level2CommandCode(result)) {
  case secureOnCommand:
    Log(Logger::LT_DEBUG, "Secure on");
    // Only the low byte changes: 00 A5 at bytes 8 and 9 becomes 1E A5, which is 0xA51E. The last
    // two bytes, the old CRC, no longer fit and are replaced.
    result[8] = 0x1E;
    result.resize(result.size() - 2);
    AppendLevel2CRC(result);
    break;
  case secureOffCommand:
    Log(Logger::LT_DEBUG, "Secure off");
    // The mode stays as it is until the answer leaves; a new command replaces a switch still
    // pending.
    togglePending = true;
    nextSecureState = false;
    toggleTransactionID = ReadLE32(result, 1);
    break;
  default:
    break;
  }
  return result;
}

ByteArray SecureChannel::OutgoingLevel2Message(const ByteArray &message) {
  std::lock_guard<std::mutex> lock(mutex);
  // Bytes 1 to 4 hold the transaction ID, hence the length of 5. Messages with another ID keep the
  // current mode while the switch waits.
  if (togglePending && message.size() >= 5 && ReadLE32(message, 1) == toggleTransactionID) {
    // The answer that completes the switch leaves in clear, whichever mode it ends.
    Trace("outgoing clear-text level-2 message");
    activeCipher.swap(spareCipher);
    encrypted = nextSecureState;
    Log(Logger::LT_INFO, std::string("Toggling Security State. Channel is now ") +
                             (encrypted ? "SECURE" : "NOT SECURE"));
    togglePending = false;
    return message;
  }
  Trace(encrypted ? "outgoing secure level-2 message" : "outgoing clear-text level-2 message");
  return encrypted ? Encrypt(message) : message;
}

ByteArray SecureChannel::EncryptPacket(const ByteArray &message) {
  std::lock_guard<std::mutex> lock(mutex);
  return Encrypt(message);
}

ByteArray SecureChannel::DecryptPacket(const ByteArray &envelope) {
  std::lock_guard<std::mutex> lock(mutex);
  return Decrypt(envelope);
}

// The caller must hold the mutex, which is not recursive: going through EncryptPacket from inside
// would lock it twice. The same goes for Decrypt and DecryptPacket.
ByteArray SecureChannel::Encrypt(const ByteArray &message) {
  Log(Logger::LT_DEBUG, "to encrypt clear message = " + SafeDump(message, false));
  // The envelope's 16-bit length holds the ciphertext, tag included.
  if (message.size() + Cipherkit::CryptoProcessor::tagLength > 0xFFFF) {
    Log(Logger::LT_ERROR,
        "message of " + std::to_string(message.size()) + " bytes is too long for an envelope");
    return ByteArray();
  }
  unsigned char iv[ivLength];
  Cipherkit::CryptoProcessor::GenerateRandomIV(ivLength, iv);
  std::vector<unsigned char> out(message.size() + Cipherkit::CryptoProcessor::tagLength, 0);
  int outLength = 0;
  activeCipher->Encrypt(message.data(), static_cast<int>(message.size()), iv, ivLength, out.data(),
                        &outLength);
  ByteArray envelope;
  envelope.push_back(envelopeType);
  envelope.push_back(static_cast<unsigned char>(ivLength));
  // Makes room for the length at bytes 2 and 3. With the 16-byte vector at 4 to 19, the ciphertext
  // starts at byte 20 and the CRC follows it.
  envelope.resize(4);
  PutLE16(envelope, 2, static_cast<unsigned>(outLength));
  envelope.insert(envelope.end(), iv, iv + ivLength);
  envelope.insert(envelope.end(), out.begin(), out.begin() + outLength);
  AppendLevel2CRC(envelope);
  return envelope;
}

ByteArray SecureChannel::Decipher(const Cipherkit::CryptoProcessor &cipher, const ByteArray &data,
                                  std::size_t ivAt, std::size_t ivBytes, std::size_t cipherAt,
                                  std::size_t cipherLength) const {
  // The lengths come from the message itself, so both ranges are checked before reading. With the
  // vector at 45, 16 bytes of it and 40 of ciphertext need 101 bytes.
  if (ivAt + ivBytes > data.size() || cipherAt + cipherLength > data.size()) {
    Log(Logger::LT_ERROR,
        "refused a message of " + std::to_string(data.size()) + " bytes shorter than its lengths");
    return ByteArray();
  }
  // The clear text is never longer than the ciphertext.
  std::vector<unsigned char> out(cipherLength + 1, 0);
  int outLength = 0;
  cipher.Decrypt(data.data() + cipherAt, static_cast<int>(cipherLength), data.data() + ivAt,
                 static_cast<int>(ivBytes), out.data(), &outLength);
  return ByteArray(out.data(), static_cast<std::size_t>(outLength));
}

ByteArray SecureChannel::Decrypt(const ByteArray &envelope) {
  if (envelope.size() < 4) {
    Log(Logger::LT_ERROR, "refused an envelope of " + std::to_string(envelope.size()) + " bytes");
    return ByteArray();
  }
  const std::size_t n = envelope[1];
  const std::size_t c = ReadLE16(envelope, 2);
  ByteArray clear = Decipher(*activeCipher, envelope, 4, n, 4 + n, c);
  Log(Logger::LT_DEBUG, "decrypted message = " + SafeDump(clear, false));
  return clear;
}

bool SecureChannel::ProcessSecureOnAck2(ByteArray &message) {
  std::lock_guard<std::mutex> lock(mutex);
  Trace("ProcessSecureOnAck2()");
  if (message.size() < ack2FixedLength) {
    Log(Logger::LT_ERROR,
        "refused a Secure On Ack 2 of " + std::to_string(message.size()) + " bytes");
    return false;
  }
  // The key material follows the three variable parts: lengths of 10, 4 and 6 put it at byte 33.
  const std::size_t k =
      ack2FixedLength + ReadLE16(message, 7) + ReadLE16(message, 9) + ReadLE16(message, 11);
  if (message.size() < k + keyMaterialLength) {
    Log(Logger::LT_ERROR, "refused a Secure On Ack 2 of " + std::to_string(message.size()) +
                              " bytes, too short for its key material");
    return false;
  }
  // Into the spare cipher, so that traffic goes on under the active one until the switch.
  spareCipher->SetKey(message.data() + k, Cipherkit::CryptoProcessor::keyLength);
  const auto phrase = message.begin() + k + Cipherkit::CryptoProcessor::keyLength;
  storedPassPhrase.assign(phrase, phrase + passPhraseLength);
  storedChannelID.assign(phrase + passPhraseLength, phrase + passPhraseLength + channelIDLength);
  message[0] = 165;
  PutLE16(message, 5, (ReadLE16(message, 5) - keyMaterialLength) & 0xFFFF);
  // Done after the material has been copied out. Cutting at k also drops the old CRC, so the new
  // one covers what remains.
  message.resize(k);
  AppendLevel2CRC(message);
  return true;
}

ByteArray SecureChannel::VerifySecureAuthenticate(const ByteArray &command) {
  std::lock_guard<std::mutex> lock(mutex);
  bool channelMatches = false;
  bool phraseMatches = false;
  // This covers the fixed fields up to byte 44; Decipher checks the variable part and gives an
  // empty phrase if it runs over, which cannot match.
  if (command.size() >= authenticateFixedLength) {
    const std::string channelID(command.begin() + 10, command.begin() + 10 + channelIDLength);
    const std::size_t n = command[42];
    const std::size_t c = ReadLE16(command, 43);
    const ByteArray phrase = Decipher(*spareCipher, command, 45, n, 45 + n, c);
    // The stored texts are empty until a Secure On Ack 2 has been processed; the empty checks rule
    // out a match before that.
    channelMatches = !storedChannelID.empty() && channelID == storedChannelID;
    phraseMatches =
        !storedPassPhrase.empty() && std::string(phrase.begin(), phrase.end()) == storedPassPhrase;
  }
  if (channelMatches && phraseMatches) {
    Log(Logger::LT_INFO, "Secure Authenticate Matches!");
    togglePending = true;
    nextSecureState = true;
    toggleTransactionID = ReadLE32(command, 1);
    return SecureCommandReply(19, command);
  }
  // Nothing of the channel ID or the pass phrase is written, not even which of them matched:
  // either may be the stored secret, and a prober would learn half of it.
  Log(Logger::LT_ALERT, "Secure Authenticate did not match.");
  // Also cancels an earlier pending switch, so the refusal leaves the mode as it is.
  togglePending = false;
  return SecureCommandReply(37, command);
}

} // namespace Hostlink
} // namespace Brinewright
