#include "TarvoFramework/cmdtext/CmdOutputFormatterCF.h"
#include "TarvoFramework/cmdtext/BasicCmdOutputFormatter.h"
#include "TarvoFramework/cmdtext/XmlCmdOutputFormatter.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Brinewright::TarvoFramework;

TEST(CmdOutputFormatterCFTest, Create) {
  const CmdOutputFormatterCF factory;
  struct Case {
    const char *descriptor;
    bool xml;
    std::string argument;
  };
  const Case cases[] = {
      {"xml", true, ""},
      {"xml:", true, ""},
      {"basic", false, ""},
      {"basic:a:b", false, "a:b"},
      {"xml:indent", true, "indent"},
  };
  for (const Case &c : cases) {
    auto formatter = factory.Create(c.descriptor);
    if (c.xml) {
      auto *xml = dynamic_cast<XmlCmdOutputFormatter *>(formatter.get());
      ASSERT_NE(nullptr, xml) << c.descriptor;
      EXPECT_EQ(c.argument, xml->GetArgument()) << c.descriptor;
    } else {
      auto *basic = dynamic_cast<BasicCmdOutputFormatter *>(formatter.get());
      ASSERT_NE(nullptr, basic) << c.descriptor;
      EXPECT_EQ(c.argument, basic->GetArgument()) << c.descriptor;
    }
  }
}

TEST(CmdOutputFormatterCFTest, UnknownNames) {
  const CmdOutputFormatterCF factory;
  for (const char *name : {"XML", "json", "", "Basic"}) {
    try {
      factory.Create(std::string(name) + ":arg");
      FAIL() << name;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ("No match for '" + std::string(name) +
                    "' in command output formatter class factory",
                e.what());
    }
  }
}

TEST(CmdOutputFormatterCFTest, Registration) {
  CmdOutputFormatterCF factory;
  factory.RegisterType<XmlCmdOutputFormatter>("basic");
  factory.RegisterType<BasicCmdOutputFormatter>("plain");
  EXPECT_NE(nullptr, dynamic_cast<XmlCmdOutputFormatter *>(factory.Create("basic").get()));
  EXPECT_NE(nullptr, dynamic_cast<BasicCmdOutputFormatter *>(factory.Create("plain:x").get()));
  try {
    factory.Register("",
                     boost::make_shared<CmdOutputFormatterCF::TFactory<BasicCmdOutputFormatter>>());
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("Cannot register a command output facotry with an empty descriptor", e.what());
  }
  EXPECT_NE(nullptr, factory.LookupFactory("xml"));
}

TEST(CmdOutputFormatterCFTest, SplitDescriptor) {
  std::string name = "old", argument = "old";
  CmdOutputFormatterCF::SplitDescriptor("basic", name, argument);
  EXPECT_EQ("basic", name);
  EXPECT_EQ("", argument);
  CmdOutputFormatterCF::SplitDescriptor(":x:y", name, argument);
  EXPECT_EQ("", name);
  EXPECT_EQ("x:y", argument);
}
