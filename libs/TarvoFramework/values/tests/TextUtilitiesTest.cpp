/*
 * Exercises the text helpers: number formatting and parsing, boolean words, escaping, Base64,
 * checksums, printf-style text and the adapters between containers and ByteStream. Most tests run
 * a table of inputs and expected results through one function. The boolean and Base64 tests also
 * cover malformed input, where the outcome may be a false return, an exception or a shortened
 * result, depending on the function.
 */
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/split_member.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace Brinewright::TarvoFramework;

TEST(TextUtilitiesTest, NumbersToText) {
  // Digits run 0-9, A-Z, a-z, so in base 62 the value 36 is "a" and 61 is "z"; bases 1 and 63 give
  // empty text. The third argument is a minimum length filled with zeros and counts the sign: -5
  // with 3 gives "-05". The fourth pads with blanks between sign and digits, as in "-  5". Neither
  // cuts a longer number. The ULONG_MAX and LONG_MIN rows expect a 64-bit long.
  const struct {
    std::string actual, expected;
  } cases[] = {
      {utos(0xAB, 16, 2), "AB"},
      {utos(5, 16, 2), "05"},
      {utos(0x1AB, 16, 2), "1AB"},
      {utos(0, 16), "0"},
      {utos(UINT_MAX, 2), std::string(32, '1')},
      {utos(61, 62), "z"},
      {utos(7, 1), ""},
      {utos(7, 63), ""},
      {itos(-5, 10, 3), "-05"},
      {itos(INT_MIN, 10), "-2147483648"},
      {itos(INT_MIN, 16), "-80000000"},
      {itos(7, 1), ""},
      {itos(5, 10, 0, 4), "   5"},
      {itos(-5, 10, 0, 4), "-  5"},
      {itos(5, 10, 2, 4), "  05"},
      {itos(12345, 10, 2, 3), "12345"},
      {ultos(61, 62), "z"},
      {ultos(36, 62), "a"},
      {ultos(ULONG_MAX, 16), "FFFFFFFFFFFFFFFF"},
      {ltos(0x1F, 16, 4), "001F"},
      {ltos(LONG_MIN, 10), "-9223372036854775808"},
      {HexText(0xAB), "AB"},
      {HexText(0xAB, 4), "00AB"},
      {HexText(0x12345, 2), "12345"},
      {HexText(0), "0"},
      {HexText(ULONG_MAX), "FFFFFFFFFFFFFFFF"},
      {LowerHexText(0xBEEF), "beef"},
      {LowerHexText(0xA, 2), "0a"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, c.actual);
}

TEST(TextUtilitiesTest, AllDigitsTakesOnlyPlainDecimalDigits) {
  const struct {
    const char *text;
    bool digits;
  } cases[] = {
      {"0", true},    {"0123456789", true}, {"", false},    {"-1", false},  {"+1", false},
      {" 12", false}, {"12 ", false},       {"1.5", false}, {"0x1", false}, {"1e3", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(AllDigits(c.text), c.digits) << "'" << c.text << "'";
}

TEST(TextUtilitiesTest, CStyleConverters) {
  // The longest text here is UINT_MAX in base 2, 32 digits and a terminator, so 40 characters are
  // enough.
  char buffer[40];
  EXPECT_STREQ("-2147483648", itoa(INT_MIN, buffer, 10));
  EXPECT_STREQ("-7F", ltoa(-127, buffer, 16));
  EXPECT_STREQ("11111111111111111111111111111111", utoa(UINT_MAX, buffer, 2));
  EXPECT_STREQ("z", ultoa(61, buffer, 62));
  // For a base outside the supported range these return a null pointer, where utos and itos return
  // empty text.
  EXPECT_EQ(nullptr, itoa(5, buffer, 1));
  EXPECT_EQ(nullptr, itoa(5, buffer, 63));
  EXPECT_EQ(nullptr, ultoa(5, buffer, 0));
}

TEST(TextUtilitiesTest, BooleanWords) {
  // Case and surrounding white space do not matter, and numbers count by value: "01" and "+1" are
  // 1, "-0" and "00" are 0.
  const char *trueWords[] = {"true", "TRUE", "True", "t",  "T", "yes", "Yes", "  Yes  ", "y",
                             "Y",    "on",   "ON",   "oN", "1", "-1",  "+1",  "01",      "\tyes\n"};
  const char *falseWords[] = {"false", "FALSE", "f",   "F",   "no", "NO", "n",
                              "N",     "off",   "Off", "OFF", "0",  "-0", "00"};
  for (const char *word : trueWords) {
    // Starts as the opposite of the expected result, so the check proves that the call wrote to
    // it.
    bool value = false;
    EXPECT_TRUE(StringToBoolean(word, value)) << word;
    EXPECT_TRUE(value) << word;
    // This overload returns the boolean itself, whereas the one with two arguments returns whether
    // the word was recognised.
    EXPECT_TRUE(StringToBoolean(std::string(word))) << word;
  }
  for (const char *word : falseWords) {
    bool value = true;
    EXPECT_TRUE(StringToBoolean(word, value)) << word;
    EXPECT_FALSE(value) << word;
    EXPECT_FALSE(StringToBoolean(std::string(word))) << word;
  }
  // The whole text must be one known word, so "truee" and "yes please" fail. The overload with two
  // arguments reports that by returning false and leaves value alone; the other throws.
  for (const char *word : {"2", "-2", "truee", "", "   ", "yes please", "nope", "0x1"}) {
    bool value = true;
    EXPECT_FALSE(StringToBoolean(word, value)) << word;
    EXPECT_TRUE(value) << "left unchanged: " << word;
    // Written out instead of EXPECT_THROW because the message is checked as well. ADD_FAILURE is
    // reached only if nothing was thrown.
    try {
      StringToBoolean(std::string(word));
      ADD_FAILURE() << word;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ("boolean must be on of: true, false, t, f, yes, no, y, n, on, off, 0, 1 or -1",
                   e.what());
    }
  }
  EXPECT_EQ("true", BooleanToString(true));
  EXPECT_EQ("false", BooleanToString(false));
}

namespace {
// A minimal serializable type that sends its one field through BooleanParser. The split macro
// directs Boost to save when writing and to load when reading.
struct BooleanSettings {
  bool enabled = false;
  template <class Archive> void save(Archive &archive, unsigned) const {
    BooleanParser::save_boolean_to_archive(archive, enabled, "enabled");
  }
  template <class Archive> void load(Archive &archive, unsigned) {
    BooleanParser::load_boolean_from_archive(archive, enabled, "enabled");
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()
};
} // namespace

TEST(TextUtilitiesTest, BooleansInArchivesAreWords) {
  std::stringstream xml;
  {
    boost::archive::xml_oarchive out(xml);
    BooleanSettings settings;
    settings.enabled = true;
    out << boost::serialization::make_nvp("settings", settings);
  }
  EXPECT_THAT(xml.str(), ::testing::HasSubstr("<enabled>true</enabled>"));

  std::string edited = xml.str();
  // The first "true" in the text is the element's value, as the XML header holds no such word.
  // "Off" shows that loading accepts the other boolean words, in mixed case too.
  edited.replace(edited.find("true"), 4, "Off");
  std::istringstream in(edited);
  boost::archive::xml_iarchive archive(in);
  BooleanSettings loaded;
  // Set to true so that the false read from the archive is a visible change.
  loaded.enabled = true;
  archive >> boost::serialization::make_nvp("settings", loaded);
  EXPECT_FALSE(loaded.enabled);

  std::string bad = xml.str();
  bad.replace(bad.find("true"), 4, "maybe");
  std::istringstream badIn(bad);
  boost::archive::xml_iarchive badArchive(badIn);
  EXPECT_THROW(badArchive >> boost::serialization::make_nvp("settings", loaded),
               std::invalid_argument);
}

TEST(TextUtilitiesTest, EscapeStr) {
  // Carriage return, line feed and tab have short escapes; other control bytes and bytes from 0x7F
  // up become \x and two uppercase digits.
  EXPECT_EQ("a\\r\\n\\t\\x1B\\x7F\\xFF", EscapeStr("a\r\n\t\x1B\x7F\xFF"));
  // The length is given because a literal taken as a C string would end at the zero byte. Space
  // and ~, the two ends of printable ASCII, stay as they are.
  EXPECT_EQ("\\x00 ~", EscapeStr(std::string("\0 ~", 3)));
  EXPECT_EQ("", EscapeStr(""));
}

TEST(TextUtilitiesTest, Base64) {
  // RFC 4648 section 10.
  const struct {
    // The last row reaches the two symbols that are not letters or digits: FF EF 00 splits into
    // the 6-bit values 63, 62, 60 and 0, which are "/+8A". Its explicit length keeps the zero
    // byte.
    std::string plain, encoded;
  } vectors[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"abc", "YWJj"},
                 {"ab", "YWI="},
                 {"a", "YQ=="},
                 {std::string("\xFF\xEF\x00", 3), "/+8A"}};
  for (const auto &v : vectors) {
    std::ostringstream encoded;
    base64_encode(reinterpret_cast<const unsigned char *>(v.plain.data()), v.plain.size(), encoded);
    EXPECT_EQ(v.encoded, encoded.str()) << v.plain;
    std::ostringstream decoded;
    base64_decode(v.encoded, decoded);
    EXPECT_EQ(v.plain, decoded.str()) << v.encoded;
  }
  // Decoding stops at the first character outside the alphabet, padding included, and keeps only
  // whole bytes. "YW" before the $ holds 12 bits, enough for one byte, "a"; a lone "Y" holds 6
  // bits and gives nothing. Missing padding at the end does no harm.
  const struct {
    std::string encoded, plain;
  } lenient[] = {{"YW$Jj", "a"}, {"Y", ""}, {"Zm9vYg", "foob"}, {"Zm9=vYg", "fo"}};
  for (const auto &v : lenient) {
    std::ostringstream decoded;
    base64_decode(v.encoded, decoded);
    EXPECT_EQ(v.plain, decoded.str()) << v.encoded;
  }
}

TEST(TextUtilitiesTest, FletcherSum) {
  const std::vector<unsigned char> empty, two{0x01, 0x02}, wrapping(300, 0xFF);
  EXPECT_EQ(0, FletcherSum(empty.begin(), empty.end()));
  // The running sum goes 1, 3 and the sum of those sums 1, 4. The second is the high byte, hence
  // 0x0403.
  EXPECT_EQ(0x0403, FletcherSum(two.begin(), two.end()));
  // With 300 bytes of 0xFF both sums overflow a byte many times. The loop computes the expected
  // value with modulus 256; the Fletcher variant with modulus 255 would not match.
  unsigned sum1 = 0, sum2 = 0;
  for (unsigned char byte : wrapping) {
    sum1 = (sum1 + byte) % 256;
    sum2 = (sum2 + sum1) % 256;
  }
  EXPECT_EQ(sum1 + 256 * sum2, FletcherSum(wrapping.begin(), wrapping.end()));
}

TEST(TextUtilitiesTest, NMEAChecksumIsTheXorOfTheBody) {
  // Equal characters cancel in pairs. The repeated letters vanish, P^V and M^K are both 6 and
  // cancel too, and of the nine commas one is left: 0x2C.
  EXPECT_EQ(0x2C, NMEAChecksum("GPVTG,,T,,M,,N,,K,N"));
  EXPECT_EQ(0, NMEAChecksum(""));
  const std::string sentence = "$CCCFG,SRC,1*";
  // The iterator form sums exactly what it is given, so the caller leaves out the leading $ and
  // the closing *.
  EXPECT_EQ(NMEAChecksum("CCCFG,SRC,1"), NMEAChecksum(sentence.begin() + 1, sentence.end() - 1));
}

TEST(TextUtilitiesTest, PrintfBuffer) {
  const PrintfBuffer formatted("%d-%s", 7, "x");
  EXPECT_EQ("7-x", formatted.AsStr());
  EXPECT_STREQ("7-x", formatted.AsPtr());
  std::ostringstream streamed;
  streamed << formatted;
  EXPECT_EQ("7-x", streamed.str());

  const PrintfBuffer empty("%s", "");
  EXPECT_EQ("", empty.AsStr());
  EXPECT_STREQ("", empty.AsPtr());

  PrintfBuffer copy(formatted);
  EXPECT_STREQ("7-x", copy.AsPtr());
  copy = empty;
  EXPECT_STREQ("", copy.AsPtr());
  // Assigning through a reference to the same object must leave its text readable.
  const PrintfBuffer &self = copy;
  copy = self;
  EXPECT_STREQ("", copy.AsPtr());

  // Long enough to show that the result is not cut to a small fixed buffer.
  const std::string longText(10000, 'q');
  EXPECT_EQ(longText, PrintfBuffer("%s", longText.c_str()).AsStr());
}

TEST(TextUtilitiesTest, ContainerAdapters) {
  ByteArray source;
  for (unsigned char i = 0; i < 10; ++i)
    source.push_back(i);

  // The stream skips 3 bytes at the front and leaves off 2 at the end. Given no count, the adapter
  // takes the 5 that remain and shrinks bytes from 10 elements to 5.
  ByteStream in(source, 3, 2);
  ByteArray bytes = source;
  ContainerIn<ByteArray>(bytes).StreamIn(in);
  EXPECT_EQ(ByteArray(source.begin() + 3, source.begin() + 8), bytes);

  ByteStream fixed(source, 0, 0);
  std::string text;
  unsigned char first = 0;
  fixed >> first;
  // With a count of 4 the adapter takes just that many. One byte was read before it, so 10 - 1 - 4
  // = 5 remain.
  ContainerIn<std::string>(text, 4).StreamIn(fixed);
  EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), text);
  EXPECT_EQ(5u, fixed.CountRemaining());

  // Only bytes 8 and 9 are left for a request of 3. The read throws, yet the string already has
  // its full size, with the two bytes copied and the last one zero.
  ByteStream tooShort(source, 8, 0);
  std::string partial;
  EXPECT_THROW(ContainerIn<std::string>(partial, 3).StreamIn(tooShort),
               ByteStream::StreamUnderflow);
  EXPECT_EQ(std::string("\x08\x09\x00", 3), partial);

  // Big-endian order puts 0x0102 into the stream as 01 02. Writing 'x' first shows that the
  // adapters append to what is there.
  ByteStream out(BitConvert::BigEndian);
  const std::string word = "hi";
  const std::vector<unsigned short> numbers{0x0102, 0x0304};
  out << 'x';
  ContainerOut<const std::string>(word).StreamOut(out);
  ContainerOut<const std::vector<unsigned short>>(numbers).StreamOut(out);
  ContainerOut<ByteArray>(bytes).StreamOut(out);
  const std::string expected = "xhi\x01\x02\x03\x04\x03\x04\x05\x06\x07";
  EXPECT_EQ(expected, out.AsBytes().ToASCIIString());
}

TEST(TextUtilitiesTest, LexicalCastReadsDecimalAndHexadecimal) {
  EXPECT_EQ(31u, LexicalCast<unsigned int>("0x1F").value);
  EXPECT_EQ(31u, LexicalCast<unsigned int>("0X1f").value);
  EXPECT_EQ(31u, LexicalCast<unsigned int>("31").value);
  EXPECT_EQ(0xFFFFu, LexicalCast<unsigned short>("0xFFFF").value);
  EXPECT_EQ(0x0210, LexicalCast<unsigned short>("0x0210").value);
  EXPECT_EQ(-31, LexicalCast<int>("-0x1F").value);
  // The digits alone, 2147483648, do not fit an int, so the sign must be taken into account before
  // the range is judged.
  EXPECT_EQ(INT_MIN, LexicalCast<int>("-0x80000000").value);
  EXPECT_EQ(-32768, LexicalCast<short>("-0X8000").value);
  EXPECT_EQ(-5, LexicalCast<short>("-5").value);
  EXPECT_EQ(0u, LexicalCast<unsigned int>("-0x0").value);
  // Relies on the implicit conversion to the number, without naming value.
  const unsigned short converted = LexicalCast<unsigned short>("0x10");
  EXPECT_EQ(16, converted);
}

TEST(TextUtilitiesTest, LexicalCastRejectsWhatIsNotANumberOfTheType) {
  const auto rejectsUnsigned = [](const std::string &text) {
    // Braces are needed here: with parentheses the statement would declare a variable called text
    // and convert nothing.
    EXPECT_THROW(LexicalCast<unsigned int>{text}, boost::bad_lexical_cast) << text;
  };
  for (const char *text : {"31x", "", "0x", "-0x", "0xG1", "0x1F ", "0x 1F", "0x+1F", "0x-1",
                           " 0x1F", "0x1FFFFFFFF", "-1", "-0x1", "x1F", "0x0x1"})
    rejectsUnsigned(text);
  // Leading zeros neither select octal nor count towards the size of the number.
  EXPECT_EQ(65535, LexicalCast<unsigned short>("00000000065535").value);
  for (const char *text : {"0x10000", "65536", "-1", "-0x1", "9999999999", "+"})
    EXPECT_THROW(LexicalCast<unsigned short>{text}, boost::bad_lexical_cast) << text;
  // Hexadecimal text is read as a value, not a bit pattern: 0xFFFF is 65535, too large for a
  // short, and does not become -1.
  for (const char *text : {"0x8000", "-0x8001", "32768", "-32769", "0xFFFF", "9999999999"})
    EXPECT_THROW(LexicalCast<short>{text}, boost::bad_lexical_cast) << text;
  for (const char *text : {"0x80000000", "-0x80000001", "0x10000000000000000"})
    EXPECT_THROW(LexicalCast<int>{text}, boost::bad_lexical_cast) << text;
}
