#include "TarvoFramework/cmdtext/ConfigItem.h"

#include "PacketDescriptionTesting.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Brinewright::TarvoFramework::PacketParserFormatter;
using Detail::ConfigItem;
using Detail::ConfigStream;

namespace {

// Analyzer records for a token sequence written as "TYPE" or "TYPE:data"; "NL" is a line end.
std::vector<std::string> Records(const std::vector<std::string> &tokens) {
  std::vector<std::string> records;
  for (const std::string &token : tokens) {
    if (token == "NL") {
      records.insert(records.end(), {"LINE", ""});
      continue;
    }
    const auto colon = token.find(':');
    const std::string type = token.substr(0, colon);
    std::string data = colon == std::string::npos ? "" : token.substr(colon + 1);
    if (colon == std::string::npos) {
      if (type == "EQUALS")
        data = "=";
      else if (type == "SEMICO")
        data = ";";
      else if (type == "LCURL")
        data = "{";
      else if (type == "RCURL")
        data = "}";
    }
    records.insert(records.end(), {type, data});
  }
  return records;
}

std::string Printed(const ConfigItem &item) {
  std::ostringstream os;
  os << item;
  return os.str();
}

} // namespace

class ConfigItemTest : public Brinewright::Testing::LexmillTest {
protected:
  std::string Path() const { return tmp.File("description.pf"); }

  void ReadAllItems(const std::vector<std::string> &tokens) {
    Description(Records(tokens));
    ConfigStream stream(Path());
    ConfigItem item;
    while (item.Initialize(stream, false)) {
    }
  }

  std::string ErrorOf(const std::vector<std::string> &tokens) {
    try {
      ReadAllItems(tokens);
    } catch (const std::runtime_error &e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(ConfigItemTest, SimpleItem) {
  Description(Records({"SYMBOL:Format", "SYMBOL:name", "EQUALS", "QUOTED:P1", "SEMICO"}));
  ConfigStream stream(Path());
  ConfigItem item;
  ASSERT_TRUE(item.Initialize(stream, false));
  EXPECT_EQ("Format", item.GetCategory());
  ASSERT_EQ(1u, item.GetAttributes().count("NAME"));
  EXPECT_EQ(std::make_pair(std::string("name"), std::string("P1")),
            item.GetAttributes().at("NAME"));
  EXPECT_FALSE(item.GetMembers());
  EXPECT_EQ("Category Format name=\"P1\";", Printed(item));
  ConfigItem next;
  EXPECT_FALSE(next.Initialize(stream, false));
}

TEST_F(ConfigItemTest, Blocks) {
  Description(
      Records({"SYMBOL:Format", "SYMBOL:name", "EQUALS", "QUOTED:P1", "LCURL", "RCURL", "SEMICO"}));
  {
    ConfigStream stream(Path());
    ConfigItem item;
    ASSERT_TRUE(item.Initialize(stream, false));
    ASSERT_TRUE(item.GetMembers());
    EXPECT_TRUE(item.GetMembers()->empty());
    EXPECT_EQ("Category Format name=\"P1\" {\n};", Printed(item));
  }
  Description(
      Records({"SYMBOL:Format", "SYMBOL:Name", "EQUALS", "QUOTED:P1", "LCURL",       "NL",
               "SYMBOL:Field",  "SYMBOL:Name", "EQUALS", "QUOTED:F1", "SEMICO",      "NL",
               "SYMBOL:Field",  "SYMBOL:name", "EQUALS", "QUOTED:F2", "SYMBOL:type", "EQUALS",
               "QUOTED:byte",   "SEMICO",      "NL",     "RCURL",     "SEMICO"}));
  ConfigStream stream(Path());
  ConfigItem item;
  ASSERT_TRUE(item.Initialize(stream, false));
  ASSERT_EQ(2u, item.GetMembers()->size());
  EXPECT_EQ("Field", item.GetMembers()->front()->GetCategory());
  EXPECT_FALSE(item.GetMembers()->front()->GetMembers());
  EXPECT_EQ("Category Format Name=\"P1\" {\n"
            "\tCategory Field Name=\"F1\";\n"
            "\tCategory Field name=\"F2\" type=\"byte\";\n"
            "};",
            Printed(item));
}

TEST_F(ConfigItemTest, PrintedForm) {
  Description(Records({"SYMBOL:F", "SYMBOL:zeta", "EQUALS", "QUOTED:z", "SYMBOL:Alpha", "EQUALS",
                       "QUOTED:t%09x%C8\"\\", "SYMBOL:beta", "EQUALS", "QUOTED:b", "SYMBOL:name",
                       "EQUALS", "QUOTED:n", "SEMICO"}));
  ConfigStream stream(Path());
  ConfigItem item;
  ASSERT_TRUE(item.Initialize(stream, false));
  EXPECT_EQ("t\tx\xC8\"\\", item.GetAttributes().at("ALPHA").second);
  EXPECT_EQ("Category F Alpha=\"t\\x09x\\xC8\"\\\" beta=\"b\" name=\"n\" zeta=\"z\";",
            Printed(item));
}

TEST_F(ConfigItemTest, Errors) {
  const std::string path = Path();
  struct Case {
    const char *name;
    std::vector<std::string> tokens;
    std::string message;
  };
  const Case cases[] = {
      {"no name",
       {"NL", "SYMBOL:Field", "SYMBOL:type", "EQUALS", "QUOTED:byte", "SEMICO"},
       path + "(2): no 'name' attribute was defined"},
      {"duplicate name",
       {"SYMBOL:F", "SYMBOL:name", "EQUALS", "QUOTED:a", "NL", "SYMBOL:NAME", "EQUALS", "QUOTED:b",
        "SEMICO"},
       path + "(2): Duplicate definition of attribute name 'NAME'"},
      {"member with a block",
       {"SYMBOL:F", "SYMBOL:name", "EQUALS", "QUOTED:a", "LCURL", "SYMBOL:G", "SYMBOL:name",
        "EQUALS", "QUOTED:b", "LCURL"},
       path + "(1): expected token type (SYMBOL,SEMICO) but received type L-CURL"},
      {"top level attribute list",
       {"SYMBOL:F", "SYMBOL:name", "EQUALS", "QUOTED:a", "RCURL"},
       path + "(1): expected token type (SYMBOL,L-CURL,SEMICO) but received type R-CURL"},
      {"missing equals",
       {"SYMBOL:F", "SYMBOL:name", "QUOTED:a"},
       path + "(1): expected token type EQUALS but received type QUOTED"},
      {"symbol value",
       {"SYMBOL:F", "SYMBOL:name", "EQUALS", "SYMBOL:a"},
       path + "(1): expected token type QUOTED but received type SYMBOL"},
      {"item starts with quoted",
       {"QUOTED:F"},
       path + "(1): expected token type SYMBOL but received type QUOTED"},
      {"block closed without semicolon",
       {"SYMBOL:F", "SYMBOL:name", "EQUALS", "QUOTED:a", "LCURL", "RCURL", "NL", "SYMBOL:G"},
       path + "(2): expected token type SEMICO but received type SYMBOL"},
      {"block with a stray token",
       {"SYMBOL:F", "SYMBOL:name", "EQUALS", "QUOTED:a", "LCURL", "EQUALS"},
       path + "(1): expected token type (SYMBOL,R-CURL) but received type EQUALS"},
      {"end inside an attribute",
       {"SYMBOL:F", "NL", "SYMBOL:name", "EQUALS"},
       path + "(2): unexpected end of stream"},
      {"end inside a block",
       {"SYMBOL:F", "SYMBOL:name", "EQUALS", "QUOTED:a", "LCURL"},
       path + "(1): unexpected end of stream"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.message, ErrorOf(c.tokens)) << c.name;

  EXPECT_THROW(ReadAllItems({"SYMBOL:F", "SYMBOL:name", "EQUALS"}), UnexpectedEndOfStream);
  EXPECT_THROW(ReadAllItems({"SYMBOL:F", "SEMICO"}), ConfigFileParserError);
  EXPECT_THROW(ReadAllItems({"SYMBOL:F", "SYMBOL:name", "QUOTED:a"}), ConfigFileParserError);
}
