#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Cipherkit {
class CryptoProcessor;
}

namespace Hostlink {

// The secure channel towards a shore server, shared by the shore-communications and
// relay programs: decides message by message whether a level-2 message travels in clear
// or in an enciphered envelope, and carries out the exchange by which the shore switches
// secure mode on and off. Two ciphers: the active one for traffic and the spare one that
// takes a new key; they trade places when the mode switches. The key, pass phrase and
// channel ID stay in memory and are never logged. One lock guards every operation, so
// the mode, the pending switch, the ciphers and the stored texts change together.
class SecureChannel {
public:
  static constexpr unsigned char envelopeType = 0xA6;
  static constexpr unsigned short secureOnCommand = 0xA500;
  static constexpr unsigned short secureAuthenticateCommand = 0xA501;
  static constexpr unsigned short secureOffCommand = 0xA504;

  // Every log line begins with the prefix. With traceMessages, each message's way in and
  // out and each Secure On Ack 2 is also logged at LT_DEBUG (its mode, never its bytes).
  SecureChannel(TarvoFramework::Logger &logger, const std::string &logPrefix,
                bool traceMessages = false);
  ~SecureChannel();
  SecureChannel(const SecureChannel &) = delete;
  SecureChannel &operator=(const SecureChannel &) = delete;

  bool IsEncrypted() const;

  // The clear form of a message from shore: deciphered in secure mode (empty when it
  // cannot be), a secure-on command turned into 0xA51E for the board.
  TarvoFramework::ByteArray IncomingLevel2Message(const TarvoFramework::ByteArray &message);
  // The form in which a message leaves; may complete a pending switch of mode.
  TarvoFramework::ByteArray OutgoingLevel2Message(const TarvoFramework::ByteArray &message);
  // Takes the key material out of the board's "Secure On Ack 2" (type 161) in place,
  // leaving the type-165 message for shore. False, with the message untouched, when it is
  // too short to hold the material.
  bool ProcessSecureOnAck2(TarvoFramework::ByteArray &message);
  // The 9-byte answer to an authenticate command: type 19 on a match, 37 otherwise (a
  // command too short to read also answers 37).
  TarvoFramework::ByteArray VerifySecureAuthenticate(const TarvoFramework::ByteArray &command);

  // The envelope of a clear message with the active cipher; empty when it cannot be made.
  TarvoFramework::ByteArray EncryptPacket(const TarvoFramework::ByteArray &message);
  // The clear message in an envelope; empty when the envelope is short or does not verify.
  TarvoFramework::ByteArray DecryptPacket(const TarvoFramework::ByteArray &envelope);

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  void Trace(const std::string &text) const;
  TarvoFramework::ByteArray Encrypt(const TarvoFramework::ByteArray &message);
  TarvoFramework::ByteArray Decrypt(const TarvoFramework::ByteArray &envelope);
  // The clear bytes of the ciphertext, deciphered with the cipher; empty when they do not
  // verify or the lengths run past the data.
  TarvoFramework::ByteArray Decipher(const Cipherkit::CryptoProcessor &cipher,
                                     const TarvoFramework::ByteArray &data, std::size_t ivAt,
                                     std::size_t ivLength, std::size_t cipherAt,
                                     std::size_t cipherLength) const;

  TarvoFramework::Logger &logger;
  const std::string logPrefix;
  const bool traceMessages;
  mutable std::mutex mutex;
  boost::shared_ptr<Cipherkit::CryptoProcessor> activeCipher;
  boost::shared_ptr<Cipherkit::CryptoProcessor> spareCipher;
  std::string storedPassPhrase;
  std::string storedChannelID;
  bool encrypted = false;
  bool togglePending = false;
  bool nextSecureState = false;
  std::uint32_t toggleTransactionID = 0xFFFFFFFF;
};

} // namespace Hostlink
} // namespace Brinewright
