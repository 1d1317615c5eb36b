/*
 * Checks the helpers that consume command text from the front and the parser that turns a sample
 * line into typed columns. The token tests run several calls on one string, so each expectation
 * depends on what the calls before it removed. The number tests pin the fallback result, and the
 * column tests pin the accepted range of each narrow type.
 */
#include "OpticsLib/EcoTokens.h"
#include "OpticsLib/SampleColumns.h"

#include <gtest/gtest.h>

using namespace Brinewright::EcoSensorLib;

TEST(EcoTokensTest, TokensAreTakenOffTheFront) {
  std::string text = "  \tECO --setavg 12 more";
  EXPECT_TRUE(NextToken(text, "eco"));
  EXPECT_FALSE(NextToken(text, "--stop"));
  // The match ignored case and took its token off. The failed match left "--setavg" in place, and
  // the blanks before it are gone.
  EXPECT_EQ(text, "--setavg 12 more");
  EXPECT_TRUE(NextToken(text, "--SETAVG"));
  std::string token;
  EXPECT_TRUE(GetNextToken(text, token));
  EXPECT_EQ(token, "12");
  EXPECT_TRUE(AnyMoreToken(text));
  EXPECT_EQ(GetNextInt(text, -1), -1); // "more" is no number
  // The failed number was still consumed, so no token is left.
  EXPECT_FALSE(GetNextToken(text, token));
  EXPECT_TRUE(RemoveWS(text));
}

TEST(EcoTokensTest, NumbersMustFillTheWholeText) {
  struct Case {
    const char *text;
    long asLong;
    double asDouble;
  } cases[] = {
      {" 60", 60, 60.0}, {"60 x", -1, -1.0}, {"", -1, -1.0}, {"-5", -5, -5.0}, {"2.5", -1, 2.5}};
  for (const Case &c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ParseLong(text, -1), c.asLong) << c.text;
    // Set afresh, so the second parse does not depend on what the first did to the string.
    text = c.text;
    EXPECT_EQ(ParseDouble(text, -1.0), c.asDouble) << c.text;
  }
}

TEST(EcoTokensTest, TrimmingLeavesWhiteSpaceAlone) {
  std::string text = " \r\n\a";
  // True means that nothing but white space was found, and the text then stays as it was. With
  // other content the result is false and the ends are trimmed.
  EXPECT_TRUE(LTrim(text));
  EXPECT_EQ(text, " \r\n\a");
  text = "\t ECO --stop \r\n";
  EXPECT_FALSE(LTrim(text));
  EXPECT_FALSE(RTrim(text));
  EXPECT_EQ(text, "ECO --stop");
  EXPECT_TRUE(StartsWith("Pkt 0", "Pkt"));
  EXPECT_FALSE(StartsWith("Pk", "Pkt"));
  EXPECT_TRUE(CaseInsensitiveStartsWith("export -v", "EXPORT"));
}

TEST(SampleColumnsTest, TokensBecomeTypedColumns) {
  const std::vector<std::string> types = {"TypeString", "",           "TypeUInt16",
                                          "TypeInt16",  "TypeDouble", "TypeInt32"};
  const auto columns = ParseSampleColumns("99/12/17 \t12:00:00 -5 -7 2.5", types);
  ASSERT_EQ(columns.size(), 4u); // column 2 untyped, column 6 past the last token
  EXPECT_EQ(std::get<std::string>(columns[0].value), "99/12/17");
  // Numbers count from 1 and follow the position in the type list, so the skipped column 2 leaves
  // a gap: index 1 holds column 3.
  EXPECT_EQ(columns[1].number, 3);
  EXPECT_EQ(std::get<std::uint16_t>(columns[1].value), 65531); // "-" wraps modulo 65536
  EXPECT_EQ(std::get<std::int16_t>(columns[2].value), -7);
  EXPECT_EQ(std::get<double>(columns[3].value), 2.5);
}

TEST(SampleColumnsTest, ABadTokenIsRefused) {
  EXPECT_THROW(ParseSampleColumns("1 x", {"TypeUInt16", "TypeDouble"}), std::invalid_argument);
  EXPECT_THROW(ParseSampleColumns("70000", {"TypeUInt16"}), std::invalid_argument);
  // Beyond the narrow type's range, however far: refused, not overflowed on the way.
  for (const char *token : {"-65536", "6552934464", "-99999999999999999999"})
    EXPECT_THROW(ParseSampleColumns(token, {"TypeUInt16"}), std::invalid_argument) << token;
  // The first two lie one step outside -32768 to 32767.
  for (const char *token : {"32768", "-32769", "655293446400"})
    EXPECT_THROW(ParseSampleColumns(token, {"TypeInt16"}), std::invalid_argument) << token;
  EXPECT_EQ(std::get<std::int16_t>(ParseSampleColumns("-32768", {"TypeInt16"})[0].value), -32768);
  // The lowest accepted value: 65536 - 65535 = 1, while -65536 above is refused.
  EXPECT_EQ(std::get<std::uint16_t>(ParseSampleColumns("-65535", {"TypeUInt16"})[0].value), 1);
  EXPECT_THROW(ParseSampleColumns("1.5", {"TypeInt32"}), std::invalid_argument);
  // A blank line is no error, it just gives no columns.
  EXPECT_TRUE(ParseSampleColumns("   ", {"TypeString"}).empty());
}
