// The cipher of the secure channel: round trip, lengths, and refusal of
// what does not verify.
#include "Cipherkit/CryptoProcessor.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Brinewright::Cipherkit::CryptoProcessor;

namespace {

struct Keyed {
  Keyed() {
    std::vector<unsigned char> key(32);
    for (int i = 0; i < 32; ++i)
      key[i] = static_cast<unsigned char>(i * 7);
    cipher.SetKey(key.data(), 32);
    CryptoProcessor::GenerateRandomIV(16, iv);
  }
  std::vector<unsigned char> Encrypt(const std::string &clear) {
    std::vector<unsigned char> out(clear.size() + 16, 0);
    int length = 0;
    cipher.Encrypt(reinterpret_cast<const unsigned char *>(clear.data()),
                   static_cast<int>(clear.size()), iv, 16, out.data(), &length);
    out.resize(length);
    return out;
  }
  std::string Decrypt(const std::vector<unsigned char> &ciphertext) {
    std::vector<unsigned char> out(ciphertext.size() + 16, 0);
    int length = 0;
    cipher.Decrypt(ciphertext.data(), static_cast<int>(ciphertext.size()), iv, 16, out.data(),
                   &length);
    return std::string(out.begin(), out.begin() + length);
  }
  CryptoProcessor cipher;
  unsigned char iv[16];
};

TEST(CryptoProcessorTest, RoundTripAddsExactlyTheTag) {
  Keyed k;
  for (const std::string &clear : {std::string(), std::string("x"), std::string(300, 'a')}) {
    const auto ciphertext = k.Encrypt(clear);
    EXPECT_EQ(ciphertext.size(), clear.size() + 8);
    EXPECT_EQ(k.Decrypt(ciphertext), clear);
  }
}

TEST(CryptoProcessorTest, TamperedOrWronglyKeyedCiphertextDecryptsToNothing) {
  Keyed k;
  auto ciphertext = k.Encrypt("pass phrase of twenty");
  auto tampered = ciphertext;
  tampered[3] ^= 1;
  EXPECT_EQ(k.Decrypt(tampered), "");
  EXPECT_EQ(k.Decrypt(std::vector<unsigned char>(ciphertext.begin(), ciphertext.begin() + 7)), "");
  k.iv[0] ^= 1;
  EXPECT_EQ(k.Decrypt(ciphertext), "");
}

TEST(CryptoProcessorTest, UnkeyedAndBadKeysAreRefused) {
  CryptoProcessor cipher;
  unsigned char iv[16] = {}, out[32] = {};
  int length = 0;
  cipher.Encrypt(iv, 16, iv, 16, out, &length);
  EXPECT_EQ(length, 0);
  EXPECT_THROW(cipher.SetKey(iv, 16), std::invalid_argument);
}

TEST(CryptoProcessorTest, IVsDiffer) {
  unsigned char a[16], b[16];
  CryptoProcessor::GenerateRandomIV(16, a);
  CryptoProcessor::GenerateRandomIV(16, b);
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}

TEST(CryptoProcessorTest, TheSelfTestPasses) {
  EXPECT_TRUE(CryptoProcessor::test());
}

} // namespace
