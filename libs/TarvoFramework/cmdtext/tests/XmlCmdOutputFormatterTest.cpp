/*
 * Compares whole XML replies of XmlCmdOutputFormatter with literal text. Each formatter goes
 * through its life cycle first, then FixTimes replaces the clock readings, and only then is
 * ToString called, so the output can be known to the microsecond. The cases cover the choice
 * between a value attribute and Base64, the order of attributes and elements, failures, and nested
 * children. The last test calls the encoding helpers directly.
 */
#include "TarvoFramework/cmdtext/XmlCmdOutputFormatter.h"
#include "TarvoFramework/cmdtext/BasicCmdOutputFormatter.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace Brinewright::TarvoFramework;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

namespace {

const boost::gregorian::date reportDay(2014, 3, 7);
const std::string createTime = "2014/03/07 09:05:03.000120";
const std::string startTime = "2014/03/07 09:05:04.000000";
const std::string endTime = "2014/03/07 09:05:05.500000";
// The three times stand in this order ahead of the other attributes, which are sorted by name.
const std::string times = "create-time=\"" + createTime + "\" start-time=\"" + startTime +
                          "\" end-time=\"" + endTime + "\"";

// Fixed times in place of the clock, so the text is known.
void FixTimes(CmdOutputFormatterBase &formatter) {
  formatter.CreateTime().Set(
      ptime(reportDay, time_duration(9, 5, 3) + boost::posix_time::microseconds(120)));
  // Start and end times are replaced only where the formatter has set them. Setting them
  // regardless would add attributes to a formatter that was never started or completed and hide
  // that difference.
  if (formatter.StartTime().WasSet())
    formatter.StartTime().Set(ptime(reportDay, time_duration(9, 5, 4)));
  if (formatter.EndTime().WasSet())
    formatter.EndTime().Set(
        ptime(reportDay, time_duration(9, 5, 5) + boost::posix_time::millisec(500)));
}

// A formatter started, prepared by the case and completed with success.
std::string Succeeded(const std::function<void(XmlCmdOutputFormatter &)> &prepare) {
  XmlCmdOutputFormatter formatter;
  formatter.FlagStarted();
  prepare(formatter);
  formatter.FlagCompleted(true);
  // This must follow FlagCompleted: before it the end time is not set, so FixTimes would skip it
  // and the real clock would show in the text.
  FixTimes(formatter);
  return formatter.ToString(0, ~0u);
}

} // namespace

TEST(XmlCmdOutputFormatterTest, Replies) {
  struct Case {
    const char *name;
    std::function<void(XmlCmdOutputFormatter &)> prepare;
    std::string text;
  };
  // 39 letters and a line end make 40 bytes, the longest text with such a byte that still stays a
  // value; the next case has 41. Those 41 bytes encode to 13 full groups (52 characters) plus YQo=
  // for the last two bytes, 56 in all.
  const std::string fortyWithLineEnd = std::string(39, 'a') + "\n";
  // Length alone does not lead to Base64: 200 printable bytes stay readable.
  const std::string printable(200, 'p');
  const Case cases[] = {
      {"command with output",
       [](XmlCmdOutputFormatter &f) {
         // The line end is written as &#10; because an XML parser turns a bare line end inside an
         // attribute into a blank.
         f.SetCommandName("MAG --status");
         f.AppendOutput(std::string("T=12.5\n"));
       },
       "<root " + times + " cmd=\"MAG --status\">\n<output value=\"T=12.5&#10;\" />\n</root>\n"},
      {"no output", [](XmlCmdOutputFormatter &) {}, "<root " + times + " />\n"},
      {"40 bytes with a line end stay a value",
       [&](XmlCmdOutputFormatter &f) { f.AppendOutput(fortyWithLineEnd); },
       "<root " + times + ">\n<output value=\"" + std::string(39, 'a') + "&#10;\" />\n</root>\n"},
      {"41 bytes with a line end go in Base64",
       [](XmlCmdOutputFormatter &f) { f.AppendOutput(std::string(40, 'a') + "\n"); },
       "<root " + times +
           ">\n<output dt:dt=\"binary.base64\">"
           "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYQo=</output>\n</root>\n"},
      {"41 bytes with a tab and a high byte",
       [](XmlCmdOutputFormatter &f) {
         // These are 41 bytes, one over the limit. The blank after \xc8 also ends the hex escape,
         // which would otherwise take in any hex digits that follow.
         f.AppendResult(std::string("line one\nline two\tand a byte \xc8 to end it!"));
       },
       "<root " + times +
           ">\n<result dt:dt=\"binary.base64\">"
           "bGluZSBvbmUKbGluZSB0d28JYW5kIGEgYnl0ZSDIIHRvIGVuZCBpdCE=</result>\n</root>\n"},
      {"long printable text stays a value",
       [&](XmlCmdOutputFormatter &f) { f.AppendOutput(printable); },
       "<root " + times + ">\n<output value=\"" + printable + "\" />\n</root>\n"},
      {"short text with a tab", [](XmlCmdOutputFormatter &f) { f.AppendTag("t", "a\tb", 3); },
       "<root " + times + ">\n<t value=\"a&#09;b\" />\n</root>\n"},
      {"markup is escaped as the library does",
       [](XmlCmdOutputFormatter &f) { f.AddAttribute("q", "<a & \"b\">"); },
       "<root " + times + " q=\"&lt;a &amp; &quot;b&quot;>\" />\n"},
      {"tags in name order, then results in order",
       [](XmlCmdOutputFormatter &f) {
         // Output is sorted among the tags, so alpha comes before it although it was added later.
         // The two results are not merged.
         f.AppendOutput(std::string("o"));
         f.AppendResult(std::string("r1"));
         f.AppendTag("alpha", "a", 1);
         f.AppendResult(std::string("r2"));
       },
       "<root " + times +
           ">\n<alpha value=\"a\" />\n<output value=\"o\" />\n<result value=\"r1\" />\n"
           "<result value=\"r2\" />\n</root>\n"},
      {"attributes in name order",
       [](XmlCmdOutputFormatter &f) {
         // The command name takes its place in the sort like any other attribute, as cmd between
         // alpha and zeta.
         f.AddAttribute("zeta", "z");
         f.SetCommandName("X");
         f.AddAttribute("alpha", "a");
       },
       "<root " + times + " alpha=\"a\" cmd=\"X\" zeta=\"z\" />\n"},
      {"a zero byte ends a short value",
       [](XmlCmdOutputFormatter &f) {
         // The explicit lengths 5 and 3 carry the zero byte into the formatter. Without the 3,
         // std::string itself would stop after v and the case would prove nothing.
         f.AppendTag("output", "ab\0cd", 5);
         f.AddAttribute("k", std::string("v\0w", 3));
       },
       "<root " + times + " k=\"v\">\n<output value=\"ab\" />\n</root>\n"},
      {"a long text with a zero byte travels whole",
       [](XmlCmdOutputFormatter &f) {
         // 20 + 1 + 20 is 41 bytes, so the text goes in Base64, where the zero is data like any
         // other byte: the seventh group, x x 0, becomes eHgA.
         f.AppendOutput(std::string(20, 'x') + std::string(1, '\0') + std::string(20, 'y'));
       },
       "<root " + times +
           ">\n<output dt:dt=\"binary.base64\">"
           "eHh4eHh4eHh4eHh4eHh4eHh4eHgAeXl5eXl5eXl5eXl5eXl5eXl5eXk=</output>\n</root>\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.text, Succeeded(c.prepare)) << c.name;
}

TEST(XmlCmdOutputFormatterTest, FailuresAndLifecycle) {
  // Neither started nor completed, so it counts as not succeeded and has only a creation time.
  XmlCmdOutputFormatter fresh;
  FixTimes(fresh);
  EXPECT_EQ("<root succeeded=\"false\" create-time=\"" + createTime + "\" />\n",
            fresh.ToString(0, ~0u));

  XmlCmdOutputFormatter failed;
  failed.FlagStarted();
  failed.SetCommandName("MAG --set x");
  // The exception's type and message become attributes of their own, placed before the times.
  failed.FlagCompleted(std::invalid_argument("Bad value"));
  FixTimes(failed);
  EXPECT_EQ(
      "<root succeeded=\"false\" exception=\"std::invalid_argument\" errormsg=\"Bad value\" " +
          times + " cmd=\"MAG --set x\" />\n",
      failed.ToString(0, ~0u));

  XmlCmdOutputFormatter twice;
  twice.AddAttribute("succeeded", "true");
  FixTimes(twice);
  EXPECT_EQ("<root succeeded=\"false\" create-time=\"" + createTime + "\" succeeded=\"true\" />\n",
            twice.ToString(0, ~0u));
}

TEST(XmlCmdOutputFormatterTest, Children) {
  XmlCmdOutputFormatter parent("arg");
  parent.FlagStarted();
  parent.AppendOutput(std::string("P"));
  auto first = parent.NewChild();
  first->FlagStarted();
  first->SetCommandName("one");
  first->AppendOutput(std::string("C1"));
  first->FlagCompleted(true);
  auto second = parent.NewChild(); // never completed
  // A child of another formatter class has no XML of its own, so its plain text becomes the value
  // of a child element.
  auto basic = boost::make_shared<BasicCmdOutputFormatter>();
  parent.NewChild(basic);
  parent.FlagCompleted(true);
  // The cast gives the three pointers one type, which the braced list needs. The basic child is
  // left out because its text shows no time.
  for (auto *f : {static_cast<CmdOutputFormatterBase *>(&parent), first.get(), second.get()})
    FixTimes(*f);

  // NewChild hands the parent's argument on to the child.
  EXPECT_EQ("arg", dynamic_cast<XmlCmdOutputFormatter &>(*first).GetArgument());
  EXPECT_EQ("<root " + times +
                ">\n"
                "<output value=\"P\" />\n"
                "<children>\n"
                "<child " +
                times +
                " cmd=\"one\">\n"
                "<output value=\"C1\" />\n"
                "</child>\n"
                "<child succeeded=\"false\" create-time=\"" +
                createTime +
                "\" />\n"
                "<child value=\"[succeeded:false]&#10;\" />\n"
                "</children>\n"
                "</root>\n",
            parent.ToString(0, ~0u));
}

TEST(XmlCmdOutputFormatterTest, TagNamedChildrenDoesNotMixWithChildren) {
  XmlCmdOutputFormatter parent;
  parent.AppendTag("children", "c", 1);
  parent.NewChild()->FlagCompleted(true);
  parent.FlagCompleted(true);
  FixTimes(parent);
  const std::string text = parent.ToString(0, ~0u);
  // Only a part of the text is searched for, because the child's times still come from the clock.
  EXPECT_NE(std::string::npos, text.find("<children value=\"c\" />\n<children>\n<child ")) << text;
}

TEST(XmlCmdOutputFormatterTest, Helpers) {
  // Only the bytes are judged here, not the length. Blank and ~ are the two ends of the printable
  // range, and 0x7f and 0x80 lie just beyond it. A line end gives true, yet Replies keeps such a
  // text as a value up to 40 bytes.
  EXPECT_FALSE(XmlCmdOutputFormatter::RequiresBinaryEncoding(""));
  EXPECT_FALSE(XmlCmdOutputFormatter::RequiresBinaryEncoding(" ~printable"));
  EXPECT_TRUE(XmlCmdOutputFormatter::RequiresBinaryEncoding("a\nb"));
  EXPECT_TRUE(XmlCmdOutputFormatter::RequiresBinaryEncoding("\x7f"));
  EXPECT_TRUE(XmlCmdOutputFormatter::RequiresBinaryEncoding("\x80"));
  XmlCmdOutputFormatter formatter;
  std::string encoding;
  // Two bytes give three characters and one =. The encoding's name comes back through the second
  // argument and is what the dt:dt attribute shows.
  EXPECT_EQ("YWI=", formatter.EncodeField("ab", encoding));
  EXPECT_EQ("binary.base64", encoding);
  EXPECT_THROW(formatter.AddAttribute("", "v"), std::invalid_argument);
}
