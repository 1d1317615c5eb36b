#pragma once

#include <array>

namespace Brinewright {
namespace Cipherkit {

// An authenticated cipher for the secure shore channel: AES-256 in GCM mode
// under a 32-byte key, the IV as the nonce, and a 64-bit authentication tag
// after the ciphertext, so that a ciphertext is its clear text's length plus
// tagLength bytes.
class CryptoProcessor {
public:
  static constexpr int keyLength = 32;
  static constexpr int tagLength = 8;

  CryptoProcessor() = default;
  ~CryptoProcessor();
  CryptoProcessor(const CryptoProcessor &) = delete;
  CryptoProcessor &operator=(const CryptoProcessor &) = delete;

  // std::invalid_argument unless length is keyLength.
  void SetKey(const unsigned char *key, int length);
  bool HasKey() const { return keyed; }

  // Writes inLength + tagLength bytes to out and that count to *outLength;
  // *outLength stays 0 without a key or IV.
  void Encrypt(const unsigned char *in, int inLength, const unsigned char *iv, int ivLength,
               unsigned char *out, int *outLength) const;
  // Writes inLength - tagLength clear bytes to out and that count to
  // *outLength; *outLength stays 0 when the tag does not verify.
  void Decrypt(const unsigned char *in, int inLength, const unsigned char *iv, int ivLength,
               unsigned char *out, int *outLength) const;

  // Fresh bytes from OpenSSL's random generator; std::runtime_error when it fails.
  static void GenerateRandomIV(int length, unsigned char *out);

  // The library's self-test: a message enciphered under a fresh key and IV deciphers to
  // itself and a changed ciphertext to nothing. True when it passes.
  static bool test();

private:
  std::array<unsigned char, keyLength> key{};
  bool keyed = false;
};

} // namespace Cipherkit
} // namespace Brinewright
