/*
 * Checks that a byte stream is turned into validated sentences and error texts, and that the
 * checksum and framing helpers agree with it. Most tests attach a recorder to a fresh parser, feed
 * it bytes and compare the ordered announcements with an expected list, so a missing, extra or
 * reordered event fails just as a wrong text does. The bulk test instead passes a whole buffer to
 * a constructor and reads the collected lists.
 */
#include "FixwatchLib/NMEAParser.h"
#include "FixwatchLib/NMEAChecksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::FixwatchLib;

namespace {

// A sentence as it is announced: body, delimiter and checksum, without the leading '$' or the line
// ending, which each test adds itself.
const std::string Vtg = "GPVTG,,T,,M,,N,,K,N*2C";

TarvoFramework::ByteArray Bytes(const std::string &text) {
  return TarvoFramework::ByteArray(text.data(), text.size());
}

// What one parser announced, in order: "S:<text>" for a sentence, "E:<text>" for an error.
struct Recorder {
  // Both callbacks capture this, so a Recorder must stay at its address while it is connected.
  explicit Recorder(NMEAParser &parser)
      : sentences(parser.SubscribeSentenceEvents(
            [this](NMEAParser &, const std::string &text, const NMEAParser::Fields &f) {
              events.push_back("S:" + text);
              // Grows only for sentences, so an index here stops matching the index in events once
              // an error has been recorded.
              fields.push_back(f);
            })),
        errors(parser.SubscribeErrorEvents(
            [this](NMEAParser &, const std::string &text) { events.push_back("E:" + text); })) {}

  // The vectors are declared before the connections: they exist before a callback can run, and the
  // connections are destroyed first.
  std::vector<std::string> events;
  std::vector<NMEAParser::Fields> fields;
  NMEAParser::Connection sentences;
  NMEAParser::Connection errors;
};

TEST(NMEAChecksum, IsTheXorOfTheBody) {
  EXPECT_EQ(NMEAChecksum("GPVTG,,T,,M,,N,,K,N"), 0x2C);
  EXPECT_EQ(NMEAChecksum(""), 0);
  EXPECT_EQ(NMEASentence("GPVTG,,T,,M,,N,,K,N"), "$" + Vtg + "\r\n");
  // With a single character the XOR is that character's own code, 0x41 for 'A'.
  EXPECT_EQ(NMEASentence("A"), "$A*41\r\n");
}

TEST(NMEAParser, SentenceTextAndFieldsKeepEmptyFields) {
  NMEAParser parser(100);
  Recorder recorder(parser);
  parser.Feed(Bytes("$" + Vtg + "\r\n"));
  // Stops the test when nothing was announced, since fields[0] below would then be out of range.
  ASSERT_EQ(recorder.events, std::vector<std::string>{"S:" + Vtg});
  // Nine commas give ten fields, and the last is "N", not "N*2C": the delimiter and checksum
  // belong to the text but not to the fields.
  EXPECT_EQ(recorder.fields[0],
            (NMEAParser::Fields{"GPVTG", "", "T", "", "M", "", "N", "", "K", "N"}));
}

struct StreamCase {
  // Used as the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  const char *name;
  std::string bytes;
  // Counts the characters between '$' and the line ending: Vtg passes with 22 and fails with 21.
  unsigned maxLength;
  std::vector<std::string> events;
};

class NMEAParserStream : public ::testing::TestWithParam<StreamCase> {};

// Each case goes in as one Feed. Either '\r' or '\n' ends a sentence, and the second half of a
// "\r\n" pair announces nothing more. After an error the parser ignores input up to the next '$':
// with a limit of 22, the trailing "XYZ" gives one error, not three, and the following sentence is
// still accepted.
TEST_P(NMEAParserStream, AnnouncesSentencesAndErrorsInOrder) {
  const StreamCase &c = GetParam();
  NMEAParser parser(c.maxLength);
  Recorder recorder(parser);
  parser.Feed(Bytes(c.bytes));
  EXPECT_EQ(recorder.events, c.events);
}

// "GPVTG,,T,,M,,N,,K,N*2C" is 22 characters.
INSTANTIATE_TEST_SUITE_P(
    Table, NMEAParserStream,
    ::testing::Values(
        StreamCase{
            "LowerCaseChecksum", "$GPVTG,,T,,M,,N,,K,N*2c\n", 100, {"S:GPVTG,,T,,M,,N,,K,N*2c"}},
        StreamCase{
            "LineFeedAloneEnds", "$" + Vtg + "\n$" + Vtg + "\r", 100, {"S:" + Vtg, "S:" + Vtg}},
        StreamCase{"NoiseBetweenSentencesIgnored",
                   "xx\r\n!GPVTG*00\r\n$" + Vtg + "\r\n",
                   100,
                   {"S:" + Vtg}},
        StreamCase{"NoDelimiter",
                   "$GPVTG,,T\r\n",
                   100,
                   {"E:Checksum delimiter not found or invalid length"}},
        StreamCase{"ThreeDigitsAfterDelimiter",
                   "$GPVTG,,T*2C0\r\n",
                   100,
                   {"E:Checksum delimiter not found or invalid length"}},
        StreamCase{"SecondDelimiter",
                   "$GP*VTG*2C\r\n",
                   100,
                   {"E:Checksum delimiter not found or invalid length"}},
        StreamCase{"ThreeCharactersOnly",
                   "$*2C\r\n",
                   100,
                   {"E:Checksum delimiter not found or invalid length"}},
        StreamCase{"ChecksumNotHex",
                   "$GPVTG,,T,,M,,N,,K,N*2G\r\n",
                   100,
                   {"E:Conversion error in checksum field"}},
        StreamCase{"ChecksumWithSign",
                   "$GPVTG,,T,,M,,N,,K,N*+C\r\n",
                   100,
                   {"E:Conversion error in checksum field"}},
        StreamCase{"WrongChecksum",
                   "$GPVTG,,T,,M,,N,,K,N*2D\r\n",
                   100,
                   {"E:Checksum is not matching for GPVTG,,T,,M,,N,,K,N*2D"}},
        StreamCase{"ExactlyMaximumLength", "$" + Vtg + "\r\n", 22, {"S:" + Vtg}},
        StreamCase{"OneOverMaximumLength",
                   "$" + Vtg + "\r\n$" + Vtg + "\r\n",
                   21,
                   {"E:Sentence is too long", "E:Sentence is too long"}},
        StreamCase{"TooLongThenRestIgnored",
                   "$GPVTG,,T,,M,,N,,K,N*2CXYZ\r\n$" + Vtg + "\r\n",
                   22,
                   {"E:Sentence is too long", "S:" + Vtg}},
        StreamCase{"StartInTheMiddle",
                   "$GPGGA,1$" + Vtg + "\r\n",
                   100,
                   {"E:Received sentence start in the middle of a sentence", "S:" + Vtg}},
        StreamCase{
            "Tilde", "$GPVTG~" + Vtg.substr(5) + "\r\n", 100, {"E:Invalid data in sentence"}},
        StreamCase{"Delete", "$GPVTG\x7F\r\n", 100, {"E:Invalid data in sentence"}},
        StreamCase{"HighByte", "$GPVTG\x80\r\n", 100, {"E:Invalid data in sentence"}},
        StreamCase{"ControlCharacter", "$GP\tVTG\r\n", 100, {"E:Invalid data in sentence"}},
        StreamCase{"SixCharacterAddress",
                   NMEASentence("GPGGAX,1"),
                   100,
                   {"E:The first parameter (GPGGAX) is not 5 characters in length"}},
        StreamCase{"EmptyAddress",
                   NMEASentence(",1"),
                   100,
                   {"E:The first parameter () is not 5 characters in length"}},
        StreamCase{"MarksInsideAreData",
                   NMEASentence("GPXXX,!\\^"),
                   100,
                   {"S:GPXXX,!\\^*" + NMEASentence("GPXXX,!\\^").substr(11, 2)}}),
    [](const ::testing::TestParamInfo<StreamCase> &info) { return info.param.name; });

// The same stream fed in pieces of every size gives the same announcements.
TEST(NMEAParser, SentencesSplitAcrossFeedsAtEverySize) {
  // Gives a sentence, an error for "$bad", which has no delimiter, and a second sentence; "junk"
  // lies outside any sentence and announces nothing.
  const std::string stream = NMEASentence("GPZDA,120000.00,01,01,2014,00,00") + "$bad\r\n" +
                             NMEASentence("GPGGA,1,2") + "junk";
  NMEAParser whole(200);
  Recorder expected(whole);
  whole.Feed(Bytes(stream));
  // Pins the reference result, so that the comparisons below cannot pass on two empty lists.
  ASSERT_EQ(expected.events.size(), 3u);
  // Size 1 puts a boundary between every two bytes, and the last size feeds the stream whole. The
  // final piece may be shorter, as substr stops at the end of the string.
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    NMEAParser parser(200);
    Recorder recorder(parser);
    for (std::size_t at = 0; at < stream.size(); at += piece)
      parser.Feed(Bytes(stream.substr(at, piece)));
    EXPECT_EQ(recorder.events, expected.events) << "pieces of " << piece;
  }
}

TEST(NMEAParser, ResetAbandonsAPartialSentence) {
  NMEAParser parser(100);
  Recorder recorder(parser);
  // Joined with the second Feed this would be a complete, valid sentence, so an announcement would
  // show that Reset had kept the first half. After Reset the rest has no '$' and counts as noise.
  parser.Feed(Bytes("$GPVTG,,T"));
  parser.Reset();
  parser.Feed(Bytes(",,M,,N,,K,N*2C\r\n"));
  EXPECT_TRUE(recorder.events.empty());
}

TEST(NMEAParser, DroppingTheConnectionUnsubscribes) {
  NMEAParser parser(100);
  Recorder recorder(parser);
  // Only the sentence connection is dropped; the error one stays live, so the empty list also
  // shows that no error was raised.
  recorder.sentences.reset();
  parser.Feed(Bytes("$" + Vtg + "\r\n"));
  EXPECT_TRUE(recorder.events.empty());
}

TEST(NMEAParserBulk, ListsSentencesAndErrorsAndDropsTheUnfinished) {
  // Holds a good sentence, one with a wrong checksum, another good one and one without a line
  // ending. The last must appear in neither list.
  const NMEAParser::BulkParsed parsed(
      Bytes("$" + Vtg + "\r\n$GPVTG,,T,,M,,N,,K,N*2D\r\n$" + Vtg + "\r\n$GPGGA,1,2"), 100);
  ASSERT_EQ(parsed.sentences.size(), 2u);
  EXPECT_EQ(parsed.sentences.front()->sentence, Vtg);
  EXPECT_EQ(parsed.sentences.front()->fields.size(), 10u);
  ASSERT_EQ(parsed.errors.size(), 1u);
  EXPECT_EQ(*parsed.errors.front(), "Checksum is not matching for GPVTG,,T,,M,,N,,K,N*2D");

  const NMEAParser::BulkParsed unfinished(Bytes("$" + Vtg + "\r\n$GPGGA,1"), 100);
  EXPECT_EQ(unfinished.sentences.size(), 1u);
  EXPECT_TRUE(unfinished.errors.empty());
}

} // namespace
