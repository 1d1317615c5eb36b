#include "TarvoFramework/cmdtext/BasicCmdOutputFormatter.h"
#include "TarvoFramework/cmdtext/XmlCmdOutputFormatter.h"
#include "TarvoFramework/values/DecodeCORBAException.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

using namespace Brinewright::TarvoFramework;

namespace {

std::string Reply(const CmdOutputFormatterBase &formatter) {
  return formatter.ToString(0, ~0u);
}

// A started formatter, prepared by the case and rendered as a command reply.
std::string Rendered(const std::function<void(BasicCmdOutputFormatter &)> &prepare) {
  BasicCmdOutputFormatter formatter;
  formatter.FlagStarted();
  prepare(formatter);
  return Reply(formatter);
}

} // namespace

TEST(BasicCmdOutputFormatterTest, Replies) {
  struct Case {
    const char *name;
    std::function<void(BasicCmdOutputFormatter &)> prepare;
    std::string text;
  };
  const Case cases[] = {
      {"success with output",
       [](BasicCmdOutputFormatter &f) {
         f.AppendOutput(std::string("T=12.5\n"));
         f.FlagCompleted(true);
       },
       "T=12.5\n"},
      {"success without output", [](BasicCmdOutputFormatter &f) { f.FlagCompleted(true); }, " "},
      {"exception",
       [](BasicCmdOutputFormatter &f) { f.FlagCompleted(std::invalid_argument("Bad value")); },
       "[succeeded:false]\n[exception:std::invalid_argument]\n[errormsg:Bad value]\n"},
      {"failed with output",
       [](BasicCmdOutputFormatter &f) {
         f.AppendOutput(std::string("Busy\n"));
         f.FlagCompleted(false);
       },
       "[succeeded:false]\nBusy\n"},
      {"still running", [](BasicCmdOutputFormatter &) {}, "[succeeded:false]\n"},
      {"exception then output",
       [](BasicCmdOutputFormatter &f) {
         f.AppendOutput(std::string("partial"));
         f.FlagCompleted(std::runtime_error("Port closed"));
       },
       "[succeeded:false]\n[exception:std::runtime_error]\n[errormsg:Port closed]\npartial"},
      {"succeeded attribute after the flag's line",
       [](BasicCmdOutputFormatter &f) { f.AddAttribute("succeeded", "maybe"); },
       "[succeeded:false]\n[succeeded:maybe]\n"},
      {"shown attributes in name order, others hidden",
       [](BasicCmdOutputFormatter &f) {
         f.AddAttribute("succeeded", "yes");
         f.AddAttribute("errormsg", "m");
         f.AddAttribute("exception", "e");
         f.AddAttribute("cmd", "MAG --status");
         f.AddAttribute("other", "o");
         f.FlagCompleted(true);
       },
       "[errormsg:m]\n[exception:e]\n[succeeded:yes]\n"},
      {"results and other tags not shown",
       [](BasicCmdOutputFormatter &f) {
         f.AppendResult(std::string("42"));
         f.AppendTag("extra", "x", 1);
         f.AppendOutput(std::string("out\n"));
         f.FlagCompleted(true);
       },
       "out\n"},
      {"empty output",
       [](BasicCmdOutputFormatter &f) {
         f.AppendOutput(std::string());
         f.FlagCompleted(true);
       },
       " "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.text, Rendered(c.prepare)) << c.name;
}

TEST(BasicCmdOutputFormatterTest, CorbaException) {
  Brinewright::Tarvo::NotReady notReady("warming up");
  BasicCmdOutputFormatter formatter;
  formatter.FlagStarted();
  formatter.FlagCompleted(notReady);
  EXPECT_EQ("[succeeded:false]\n[exception:" + std::string(notReady._rep_id()) +
                "]\n[errormsg:" + DecodeCORBAException(notReady) + "]\n",
            Reply(formatter));
  EXPECT_NE(std::string::npos, Reply(formatter).find("warming up"));
}

TEST(BasicCmdOutputFormatterTest, Children) {
  BasicCmdOutputFormatter parent;
  parent.FlagStarted();
  parent.AppendOutput(std::string("A\n"));
  auto first = parent.NewChild();
  first->FlagStarted();
  first->AppendOutput(std::string("B\n"));
  first->FlagCompleted(true);
  parent.NewChild(); // never completed, no output
  parent.FlagCompleted(true);
  EXPECT_EQ("A\nB\n[succeeded:false]\n", Reply(parent));
}

TEST(BasicCmdOutputFormatterTest, OutputWithoutLineEndRunsIntoChild) {
  BasicCmdOutputFormatter parent;
  parent.FlagStarted();
  parent.AppendOutput(std::string("A"));
  auto child = parent.NewChild();
  child->FlagCompleted(true);
  child->AppendTag("output", "B", 1);
  parent.FlagCompleted(true);
  EXPECT_EQ("AB", Reply(parent));
}

TEST(BasicCmdOutputFormatterTest, OtherChildRendersItself) {
  BasicCmdOutputFormatter parent;
  parent.FlagCompleted(true);
  auto child = boost::make_shared<XmlCmdOutputFormatter>();
  child->CreateTime().Set(boost::posix_time::ptime(boost::gregorian::date(2014, 3, 7)));
  parent.NewChild(child);
  EXPECT_EQ("<root succeeded=\"false\" create-time=\"2014/03/07 00:00:00.000000\" />\n",
            Reply(parent));
}

TEST(BasicCmdOutputFormatterTest, BlankOnlyAtTheStartOfAStream) {
  BasicCmdOutputFormatter formatter;
  formatter.FlagCompleted(true);
  std::ostringstream os;
  os << "before:";
  formatter.ToStream(os, 0, ~0u);
  EXPECT_EQ("before:", os.str());
}

TEST(BasicCmdOutputFormatterTest, StorageAccessors) {
  BasicCmdOutputFormatter formatter("arg");
  EXPECT_EQ("arg", formatter.GetArgument());
  formatter.AppendTag("t", "ab", 2);
  formatter.AppendTag("t", "c\0d", 3);
  EXPECT_EQ(std::string("abc\0d", 5), formatter.GetTag("t"));
  EXPECT_EQ("", formatter.GetTag("none"));
  formatter.AddAttribute("k", "1");
  formatter.AddAttribute("k", "2");
  EXPECT_EQ("2", formatter.GetAttribute("k"));
  EXPECT_EQ("", formatter.GetAttribute("none"));
  try {
    formatter.AddAttribute("", "v");
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("Cannot add an attribute with an empty name", e.what());
  }
  auto child = formatter.NewChild();
  EXPECT_EQ("arg", dynamic_cast<BasicCmdOutputFormatter &>(*child).GetArgument());
}
