#include "UmodemLib/NMEASentence.h"
#include "UmodemLib/SentenceFramer.h"

#include "TarvoTesting/FramerFeeds.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Brinewright;
using UmodemLib::NMEASentence;

namespace {

// "$", the payload, "*", its checksum and CR LF.
std::string Wire(const std::string &payload) {
  return "$" + payload + "*" + TarvoFramework::HexText(TarvoFramework::NMEAChecksum(payload), 2) +
         "\r\n";
}

std::vector<std::string> AllSentences(const std::string &stream) {
  std::vector<std::string> found;
  auto it = stream.cbegin();
  while (auto sentence = NMEASentence::FindSentence(it, stream.cend()))
    found.push_back(sentence->GetFullText());
  EXPECT_TRUE(it == stream.cend());
  return found;
}

} // namespace

TEST(NMEASentenceTest, BuildsTheTextFromComponents) {
  NMEASentence sentence(NMEASentence::Parametric);
  sentence.Clear();
  sentence.SetAddress("CCCFG");
  EXPECT_EQ("CCCFG", sentence.GetPayloadText());
  sentence.SetField(0, "SRC");
  sentence.SetField(1, "1");
  EXPECT_EQ("CCCFG,SRC,1", sentence.GetPayloadText());
  EXPECT_EQ(Wire("CCCFG,SRC,1"), sentence.GetFullText());
  EXPECT_EQ("CC", sentence.GetTalker());
  EXPECT_EQ("CFG", sentence.GetFormatter());

  // A composed sentence is well formed but never counts as received valid.
  EXPECT_FALSE(sentence.IsValid());
  EXPECT_FALSE(sentence.IsChecksumValid());
  EXPECT_FALSE(sentence.IsDataValid());
  EXPECT_TRUE(sentence.IsSentenceTypeValid());
  EXPECT_TRUE(NMEASentence(sentence.GetFullText()).IsValid());
  sentence.SetFullText(sentence.GetFullText());
  EXPECT_FALSE(sentence.IsValid());
  EXPECT_EQ(0u, sentence.ToString().find(
                    "(NMEASentence) isValid=0 (checksum:0 data:0 s-type:1) address=CCCFG"))
      << sentence.ToString();
}

TEST(NMEASentenceTest, ChecksumIsTwoUpperCaseDigits) {
  NMEASentence sentence(NMEASentence::Parametric);
  sentence.SetAddress("AB");
  sentence.SetField(0, "k");
  // 'A' ^ 'B' ^ ',' ^ 'k' = 0x44; a checksum below 0x10 keeps its leading zero.
  EXPECT_EQ("$AB,k*44\r\n", sentence.GetFullText());
  sentence.SetField(0, "G");
  EXPECT_EQ("$AB,G*68\r\n", sentence.GetFullText());
  sentence.SetFields({});
  EXPECT_EQ("$AB*03\r\n", sentence.GetFullText());
}

TEST(NMEASentenceTest, ParsesReceivedTexts) {
  const std::string good = Wire("CACYC,9");
  std::string lower = good;
  lower.replace(lower.size() - 4, 2, "4e");
  ASSERT_EQ("4E", good.substr(good.size() - 4, 2)) << "the case test needs a letter digit";
  struct Case {
    const char *name;
    std::string text;
    bool checksum, data, type;
    unsigned fieldCount;
  } cases[] = {
      {"good", good, true, true, true, 1},
      {"lower-case checksum", lower, true, true, true, 1},
      {"wrong checksum", "$CACYC,9*4F\r\n", false, true, true, 1},
      {"no checksum", "$CACYC,9\r\n", false, true, true, 1},
      {"no terminator", "$CACYC,9*4E", true, true, true, 1},
      {"many line ends", "$CACYC,9*4E\r\n\n\r\r", true, true, true, 1},
      {"bang start", "!CACYC,9*4E\r\n", true, true, false, 1},
      {"four-character address", Wire("CACY,1"), true, false, true, 0},
      {"six-character address", Wire("CACYCC,1"), true, false, true, 0},
      {"escaped comma", Wire("CACYC,a^2Cb"), true, true, true, 1},
      {"short escape", Wire("CACYC,a^2"), true, false, true, 0},
      {"bad escape", Wire("CACYC,a^ZZb"), true, false, true, 0},
      {"raw tilde", Wire("CACYC,a~b"), true, false, true, 0},
      {"empty fields", Wire("CACYC,,,7"), true, true, true, 3},
      {"empty text", "", false, false, false, 0},
  };
  for (const Case &c : cases) {
    const NMEASentence sentence(c.text);
    EXPECT_EQ(c.checksum, sentence.IsChecksumValid()) << c.name;
    EXPECT_EQ(c.data, sentence.IsDataValid()) << c.name;
    EXPECT_EQ(c.type, sentence.IsSentenceTypeValid()) << c.name;
    EXPECT_EQ(c.checksum && c.data && c.type, sentence.IsValid()) << c.name;
    EXPECT_EQ(c.fieldCount, sentence.GetFieldCount()) << c.name;
  }

  const NMEASentence cyc(good);
  EXPECT_EQ("CA", cyc.GetTalker());
  EXPECT_EQ("CYC", cyc.GetFormatter());
  EXPECT_EQ("9", cyc.GetField(0));
  EXPECT_EQ("a,b", NMEASentence(Wire("CACYC,a^2Cb")).GetField(0));
  const NMEASentence empties(Wire("CACYC,,,7"));
  EXPECT_EQ((std::vector<std::string>{"", "", "7"}), empties.GetFields());
}

TEST(NMEASentenceTest, FieldAccess) {
  NMEASentence sentence(Wire("CACYC,a,b"));
  EXPECT_EQ("", sentence.GetField(2));
  EXPECT_EQ(2u, sentence.GetFieldCount());
  sentence.SetField(5, "x");
  EXPECT_EQ((std::vector<std::string>{"a", "b", "", "", "", "x"}), sentence.GetFields());
  EXPECT_EQ("CACYC,a,b,,,,x", sentence.GetPayloadText());

  sentence.SetField(0, "AB", true);
  EXPECT_EQ("4142", sentence.GetField(0));
  EXPECT_EQ("AB", sentence.GetFieldAsHexString(0));
  sentence.SetField(1, std::string("\xA1\x0F", 2), true);
  EXPECT_EQ("A10F", sentence.GetField(1));
  sentence.SetField(2, "414");
  EXPECT_EQ("", sentence.GetFieldAsHexString(2));
  sentence.SetField(2, "4G");
  EXPECT_EQ("", sentence.GetFieldAsHexString(2));
  sentence.SetFieldCount(1);
  EXPECT_EQ("CACYC,4142", sentence.GetPayloadText());
}

TEST(NMEASentenceTest, ComponentWrittenAfterTextKeepsTheParsedFields) {
  NMEASentence sentence(Wire("CACFG,SRC,3"));
  sentence.SetPayloadText("CACFG,TXP,1");
  sentence.SetAddress("CCCFG");
  EXPECT_EQ(Wire("CCCFG,TXP,1"), sentence.GetFullText());
}

TEST(NMEASentenceTest, OnlyParametricSentences) {
  NMEASentence sentence(NMEASentence::Parametric);
  EXPECT_NO_THROW(sentence.SetSentenceType(NMEASentence::Parametric));
  try {
    sentence.SetSentenceType(static_cast<NMEASentence::SentenceType>('!'));
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("Only parametric sentences are supported", e.what());
  }
}

TEST(NMEASentenceTest, HexToUnsigned) {
  unsigned value = 99;
  EXPECT_TRUE(NMEASentence::HexToUnsigned("", value));
  EXPECT_EQ(0u, value);
  EXPECT_TRUE(NMEASentence::HexToUnsigned("1a5", value));
  EXPECT_EQ(0x1A5u, value);
  EXPECT_FALSE(NMEASentence::HexToUnsigned("1g", value));
  EXPECT_FALSE(NMEASentence::HexToUnsigned(std::string("1\0", 2), value));
  EXPECT_FALSE(NMEASentence::HexToUnsigned("100000000", value));
}

TEST(NMEASentenceTest, FindSentenceCutsAStream) {
  const std::string first = Wire("CACYC,9");
  const std::string second = Wire("CAACK,1,2,3,1");
  const std::string tail = second.substr(0, second.size() - 2);
  EXPECT_EQ((std::vector<std::string>{first.substr(0, first.size() - 2), tail}),
            AllSentences("noise\x01" + first + tail));

  // A new start character abandons a partial sentence; a bare LF ends one.
  const std::string lf = first.substr(0, first.size() - 1);
  EXPECT_EQ((std::vector<std::string>{first.substr(0, first.size() - 2)}),
            AllSentences("$ab" + lf));
  EXPECT_EQ(std::vector<std::string>{}, AllSentences("\r\n"));
  EXPECT_EQ(std::vector<std::string>{}, AllSentences(""));

  // An unterminated tail comes back as a sentence of its own, valid only when whole.
  const std::string piece = "$CACYC,9*4";
  auto it = piece.cbegin();
  const auto cut = NMEASentence::FindSentence(it, piece.cend());
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->IsValid());
  EXPECT_TRUE(it == piece.cend());

  // CR and LF in separate places are two terminators.
  EXPECT_EQ((std::vector<std::string>{"$A", "$B"}), AllSentences("$A\r\r$B\n"));
}

TEST(NMEASentenceTest, ToStringShowsReservedFieldsInHex) {
  NMEASentence sentence(NMEASentence::Parametric);
  sentence.SetAddress("CCTXA");
  sentence.SetField(0, "a,b");
  sentence.SetField(1, "ok\x80");
  const std::string text = sentence.ToString();
  EXPECT_NE(std::string::npos, text.find(" fieldCount=2 [0](hex) 612C62 [1]'ok\\x80'")) << text;
  EXPECT_NE(std::string::npos, text.find(" payloadText='CCTXA,a,b,ok\\x80' fullText='$CCTXA"))
      << text;
}

// A sentence the line cuts short (gone and back, opened in its middle, or a start before its
// end) is dropped, and the next is whole: a sentence begins at its start mark, which no tail
// holds, and the driver forgets what it held at every cut of its line.
TEST(SentenceFramerTest, ACutSentenceIsDroppedNeverJoined) {
  using namespace Brinewright::Testing;
  const std::vector<std::string> messages = {Wire("CADBG,one"), Wire("CARXD,1,2,0,1,4142"),
                                             Wire("CADBG,three"), Wire("CAREV,4")};
  for (std::size_t cutAt : {std::size_t(1), std::size_t(8), messages[1].size() - 2}) {
    for (const FramerFeed &feed : CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      UmodemLib::SentenceFramer framer;
      std::vector<std::string> sentences;
      PlayFeed(
          feed,
          [&](const std::string &read) {
            for (const auto &sentence : framer.Feed(read).sentences)
              sentences.push_back(sentence->GetFullText());
          },
          [&](bool) { framer.Reset(); });
      std::vector<std::string> expected;
      for (const std::string &message : AllBut(messages, 1))
        expected.push_back(message.substr(0, message.size() - 2)); // without its line end
      EXPECT_EQ(sentences, expected);
    }
  }
}
