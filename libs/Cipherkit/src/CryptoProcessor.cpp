/*
 * Seals and opens messages with OpenSSL's EVP interface. Encrypt and Decrypt each build a fresh
 * context from the stored key and the caller's IV, so no cipher state is carried between calls;
 * only the key is kept, and SetKey must come first. Both report failure through an output length
 * of 0 rather than by throwing, while SetKey and GenerateRandomIV throw. An IV must not be used
 * twice under the same key, since GCM's protection depends on it.
 */
#include "Cipherkit/CryptoProcessor.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace Brinewright {
namespace Cipherkit {

namespace {

struct ContextFree {
  void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// A GCM context keyed and given its IV, for encryption or decryption.
Context Start(const unsigned char *key, const unsigned char *iv, int ivLength, bool encrypt) {
  // Owned from the start, so every early return below frees the context.
  Context context(EVP_CIPHER_CTX_new());
  // The order matters: the cipher is chosen first, then the IV length, and only then are key and
  // IV supplied, because OpenSSL reads as many IV bytes as the length set by then. Without that
  // step it would take GCM's default of 12. Any failure gives an empty pointer, which the callers
  // test.
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, ivLength, nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, key, iv, encrypt) != 1)
    return Context();
  return context;
}

} // namespace

CryptoProcessor::~CryptoProcessor() {
  // Unlike a plain memset before the object dies, this wipe is not optimised away.
  OPENSSL_cleanse(key.data(), key.size());
}

void CryptoProcessor::SetKey(const unsigned char *newKey, int length) {
  // Checked before anything is copied, so a rejected key leaves the previous one in force.
  if (!newKey || length != keyLength)
    throw std::invalid_argument("CryptoProcessor::SetKey needs a key of 32 bytes");
  std::copy(newKey, newKey + keyLength, key.begin());
  keyed = true;
}

void CryptoProcessor::Encrypt(const unsigned char *in, int inLength, const unsigned char *iv,
                              int ivLength, unsigned char *out, int *outLength) const {
  *outLength = 0;
  // The keyed test keeps the initial all-zero array from being used as a key. An inLength of 0 is
  // allowed and yields a tag alone.
  if (!keyed || inLength < 0 || !iv || ivLength <= 0)
    return;
  Context context = Start(key.data(), iv, ivLength, true);
  int written = 0, last = 0;
  // The tag can be read only after the final step and goes directly behind the ciphertext. The
  // output length is set last, so a failure at any step leaves it at 0.
  if (!context || EVP_EncryptUpdate(context.get(), out, &written, in, inLength) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + written, &last) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength, out + written + last) !=
          1)
    return;
  *outLength = written + last + tagLength;
}

void CryptoProcessor::Decrypt(const unsigned char *in, int inLength, const unsigned char *iv,
                              int ivLength, unsigned char *out, int *outLength) const {
  *outLength = 0;
  // Anything shorter than the tag would make clearLength negative.
  if (!keyed || inLength < tagLength || !iv || ivLength <= 0)
    return;
  const int clearLength = inLength - tagLength;
  // GCM wants the expected tag in writable memory.
  unsigned char tag[tagLength];
  std::copy(in + clearLength, in + inLength, tag);
  Context context = Start(key.data(), iv, ivLength, false);
  int written = 0, last = 0;
  // The expected tag must be set before the final call, which does the verifying. By then the
  // update has already written clear bytes to out, hence the wipe on failure.
  if (!context || EVP_DecryptUpdate(context.get(), out, &written, in, clearLength) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1) {
    // Nothing of a message that does not verify is handed out.
    OPENSSL_cleanse(out, clearLength);
    return;
  }
  *outLength = written + last;
}

void CryptoProcessor::GenerateRandomIV(int length, unsigned char *out) {
  // RAND_bytes returns 1 only on success.
  if (length <= 0 || RAND_bytes(out, length) != 1)
    throw std::runtime_error("CryptoProcessor::GenerateRandomIV could not draw random bytes");
}

bool CryptoProcessor::test() {
  try {
    unsigned char newKey[keyLength], iv[16];
    GenerateRandomIV(keyLength, newKey);
    GenerateRandomIV(sizeof iv, iv);
    CryptoProcessor cipher;
    cipher.SetKey(newKey, keyLength);
    // The cipher holds its own copy by now, so the local one can go.
    OPENSSL_cleanse(newKey, sizeof newKey);
    const unsigned char clear[] = "CryptoProcessor self-test";
    // Counts the terminating null: 26 bytes, which makes the sealed message 34.
    const int clearLength = sizeof clear;
    unsigned char sealed[sizeof clear + tagLength], opened[sizeof clear + tagLength];
    int sealedLength = 0, openedLength = 0;
    cipher.Encrypt(clear, clearLength, iv, sizeof iv, sealed, &sealedLength);
    if (sealedLength != clearLength + tagLength)
      return false;
    cipher.Decrypt(sealed, sealedLength, iv, sizeof iv, opened, &openedLength);
    if (openedLength != clearLength || !std::equal(clear, clear + clearLength, opened))
      return false;
    // Flips one bit of the ciphertext and leaves the tag as it was, so verification has to fail.
    sealed[0] ^= 1;
    cipher.Decrypt(sealed, sealedLength, iv, sizeof iv, opened, &openedLength);
    // openedLength was 26 after the first round; it is 0 here only because Decrypt resets it and
    // then rejects the message.
    return openedLength == 0;
  } catch (const std::exception &) {
    // A failed draw of random bytes counts as a failed self-test instead of reaching the caller as
    // an exception.
    return false;
  }
}

} // namespace Cipherkit
} // namespace Brinewright
