/*
 * Feeds ready-made lexical records through ParserFormatter and checks the three things a caller
 * sees: lookups, exceptions and the echo on standard output. Description writes type and data
 * lines to a file in the temporary directory, Initialize reads that file, and the echo is captured
 * around the call. The last two tests need neither file nor analyzer; they pin down SystemError
 * and the fixed words of the vocabulary.
 */
#include "TarvoFramework/cmdtext/ParserFormatter.h"

#include "TarvoFramework/values/ByteArray.h"

#include "PacketDescriptionTesting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace Brinewright::TarvoFramework;
using namespace Brinewright::TarvoFramework::PacketParserFormatter;

class ParserFormatterTest : public Brinewright::Testing::LexmillTest {};

TEST_F(ParserFormatterTest, EmptyTable) {
  ParserFormatter pf;
  EXPECT_FALSE(pf.Has("P1"));
  EXPECT_FALSE(pf.HasDomain("P1"));
  try {
    pf.Lookup("P1");
    FAIL();
  } catch (const NoSuchItemName &e) {
    EXPECT_STREQ("There is no item name 'P1' defined", e.what());
  }
  try {
    // The const reference shows that a lookup works on a table that may not change. The quote
    // inside D'x goes into the message as it is, without escaping.
    static_cast<const ParserFormatter &>(pf).LookupDomain("D'x");
    FAIL();
  } catch (const NoSuchDomainName &e) {
    EXPECT_STREQ("There is no domain name 'D'x' defined", e.what());
  }
  EXPECT_FALSE(pf.CreateFormatter("P1"));
  EXPECT_FALSE(pf.CreateNamedItem("Format", AttributeTable()));
  EXPECT_FALSE(pf.Parse(ByteArray(), "P1"));
}

TEST_F(ParserFormatterTest, InitializeEchoesItems) {
  // The strings pair up as type and data, so a LINE record needs its empty data string or all
  // later pairs would shift. LINE and COMMENT1 leave no trace in the echo, whose line ends and tab
  // come from the nesting.
  const std::string path = Description(
      {"SYMBOL", "Format", "SYMBOL", "name",     "EQUALS", "=",      "QUOTED", "P1",     "LCURL",
       "{",      "LINE",   "",       "SYMBOL",   "Field",  "SYMBOL", "name",   "EQUALS", "=",
       "QUOTED", "F1",     "SEMICO", ";",        "LINE",   "",       "RCURL",  "}",      "SEMICO",
       ";",      "LINE",   "",       "COMMENT1", "# two",  "SYMBOL", "Domain", "SYMBOL", "name",
       "EQUALS", "=",      "QUOTED", "D1",       "SEMICO", ";"});
  ParserFormatter pf;
  testing::internal::CaptureStdout();
  pf.Initialize(path);
  EXPECT_EQ("Category Format name=\"P1\" {\n\tCategory Field name=\"F1\";\n};\n"
            "Category Domain name=\"D1\";\n",
            testing::internal::GetCapturedStdout());
  // Initialize echoes the items but does not enter them in the table.
  EXPECT_FALSE(pf.Has("P1"));
  EXPECT_FALSE(pf.Has("D1"));
}

TEST_F(ParserFormatterTest, EmptyOrUnreadableDescriptionWritesNothing) {
  ParserFormatter pf;
  testing::internal::CaptureStdout();
  pf.Initialize(Description({}));
  pf.Initialize(tmp.File("missing.pf"));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(ParserFormatterTest, FaultAfterFirstItemKeepsItsEcho) {
  // The second Format has a type but no name. Each item is echoed as it is finished, so the first
  // one is already out when the exception comes.
  const std::string path =
      Description({"SYMBOL", "Format", "SYMBOL", "name", "EQUALS", "=",      "QUOTED", "P1",
                   "SEMICO", ";",      "LINE",   "",     "SYMBOL", "Format", "SYMBOL", "type",
                   "EQUALS", "=",      "QUOTED", "x",    "SEMICO", ";"});
  ParserFormatter pf;
  testing::internal::CaptureStdout();
  EXPECT_THROW(pf.Initialize(path), ConfigFileParserError);
  EXPECT_EQ("Category Format name=\"P1\";\n", testing::internal::GetCapturedStdout());
}

TEST(PacketParserFormatterTest, SystemErrorDescribesItsNumber) {
  const SystemError error("open failed", ENOENT);
  EXPECT_STREQ("open failed", error.what());
  // The member uses the stored number, the static form any number given; what() keeps only the
  // message.
  EXPECT_EQ(std::strerror(ENOENT), error.DescribeError());
  EXPECT_EQ(std::strerror(EACCES), SystemError::DescribeError(EACCES));
}

TEST(PacketParserFormatterTest, Vocabulary) {
  EXPECT_EQ("preceeds:", PositionTag_preceeds);
  EXPECT_EQ("DomainMember", Category_domain_member);
  EXPECT_EQ("size_bytes", AttributeName_size_bytes);
  EXPECT_EQ("ulonglong", TypeName_ulonglong);
}
