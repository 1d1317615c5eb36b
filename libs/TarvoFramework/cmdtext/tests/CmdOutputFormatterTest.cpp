#include "TarvoFramework/cmdtext/BasicCmdOutputFormatter.h"
#include "TarvoFramework/cmdtext/CmdOutputFormatterAlias.h"
#include "TarvoFramework/values/ByteArray.h"

#include "TarvoTesting/Scoped.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <stdexcept>

using namespace Brinewright::TarvoFramework;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;
typedef CmdOutputFormatterBase::TimestampValue TimestampValue;

namespace {

const boost::gregorian::date day(2014, 3, 7);

} // namespace

TEST(TimestampValueTest, UnsetValue) {
  const TimestampValue value(true);
  EXPECT_FALSE(value.WasSet());
  EXPECT_EQ("not set", value.ToString());
  timeval tv{123, 456};
  value.Get(tv);
  EXPECT_EQ(0, tv.tv_sec);
  EXPECT_EQ(0, tv.tv_usec);
}

TEST(TimestampValueTest, ToString) {
  TimestampValue value(true);
  value.Set(ptime(day, time_duration(9, 5, 3) + boost::posix_time::microseconds(120)));
  EXPECT_TRUE(value.WasSet());
  EXPECT_EQ("2014/03/07 09:05:03.000120", value.ToString());
  value.Set(ptime(day));
  EXPECT_EQ("2014/03/07 00:00:00.000000", value.ToString());
  value.Set(ptime(boost::gregorian::date(1999, 12, 31), time_duration(23, 59, 59, 999999)));
  EXPECT_EQ("1999/12/31 23:59:59.999999", value.ToString());
}

TEST(TimestampValueTest, TimevalForms) {
  TimestampValue value(true);
  timeval tv{0, 500000};
  value.Set(tv);
  EXPECT_EQ("1970/01/01 00:00:00.500000", value.ToString());
  timeval out{};
  value.Get(out);
  EXPECT_EQ(0, out.tv_sec);
  EXPECT_EQ(500000, out.tv_usec);

  value.Set(timeval{1394183103, 120});
  value.Get(out);
  EXPECT_EQ(1394183103, out.tv_sec);
  EXPECT_EQ(120, out.tv_usec);

  value.Set(ptime(boost::gregorian::date(1969, 12, 31)));
  value.Get(out);
  EXPECT_EQ(0, out.tv_sec);
  EXPECT_EQ(0, out.tv_usec);
}

TEST(TimestampValueTest, UtcValueIsConvertedToLocalTime) {
  Brinewright::Testing::ScopedTZ zone("EST5");
  TimestampValue utc(false);
  utc.Set(ptime(boost::gregorian::date(1970, 1, 2)));
  timeval out{};
  utc.Get(out);
  EXPECT_EQ(19 * 3600, out.tv_sec);
  TimestampValue local(true);
  local.Set(ptime(boost::gregorian::date(1970, 1, 2)));
  local.Get(out);
  EXPECT_EQ(24 * 3600, out.tv_sec);
}

TEST(TimestampValueTest, AssignmentAndComparison) {
  TimestampValue local(true), otherLocal(true), utc(false);
  local.Set(ptime(day));
  utc.Set(ptime(day, time_duration(1, 0, 0)));
  try {
    local = utc;
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("Cannot reassign initialized value of local time", e.what());
  }
  EXPECT_EQ(ptime(day), local.Get());
  EXPECT_FALSE(local == utc);
  utc.Set(ptime(day));
  EXPECT_TRUE(local == utc);

  otherLocal = local;
  EXPECT_EQ(ptime(day), otherLocal.Get());
  const TimestampValue &self = local;
  local = self;
  EXPECT_EQ(ptime(day), local.Get());
  const TimestampValue copy(utc);
  EXPECT_TRUE(copy == utc);
  TimestampValue utc2(false);
  EXPECT_NO_THROW(utc2 = copy); // the copy kept the UTC flag
}

// Records every piece the output stream hands over.
class RecordingFormatter : public BasicCmdOutputFormatter {
public:
  using BasicCmdOutputFormatter::AppendOutput;
  void AppendOutput(const char *bytes, unsigned length) override {
    pieces.push_back(length);
    BasicCmdOutputFormatter::AppendOutput(bytes, length);
  }
  std::vector<unsigned> pieces;
};

TEST(CmdOutputFormatterTest, OutputStreamArrivesInBufferSizedPiecesAndWhole) {
  RecordingFormatter formatter;
  const std::string text(10000, 'x');
  formatter.Output() << text;
  EXPECT_EQ((std::vector<unsigned>{4096, 4096}), formatter.pieces);
  formatter.Output().flush();
  EXPECT_EQ((std::vector<unsigned>{4096, 4096, 1808}), formatter.pieces);
  EXPECT_EQ(text, formatter.GetOutput());

  // Written before the command started: the stream checks no state.
  BasicCmdOutputFormatter big;
  std::string bytes;
  for (int i = 0; i < 100000; ++i)
    bytes += static_cast<char>(i % 251);
  big.Output() << bytes << std::flush;
  EXPECT_EQ(bytes, big.GetOutput());
}

TEST(CmdOutputFormatterTest, UnflushedOutputIsDroppedSafelyOnDestruction) {
  auto formatter = boost::make_shared<BasicCmdOutputFormatter>();
  formatter->Output() << "never flushed";
  formatter.reset();
}

TEST(CmdOutputFormatterTest, Lifecycle) {
  // Completed here means started, then completed.
  enum State { Created, Started, Completed };
  struct Operation {
    const char *name;
    std::function<void(CmdOutputFormatterBase &)> run;
    const char *errors[3];
  };
  const char *notStarted = "Command has not started yet";
  const char *completed = "Command has completed already";
  const Operation operations[] = {
      {"FlagStarted",
       [](CmdOutputFormatterBase &f) { f.FlagStarted(); },
       {"", "Command already started", "Command already started"}},
      {"FlagCompleted(bool)",
       [](CmdOutputFormatterBase &f) { f.FlagCompleted(true); },
       {"", "", completed}},
      {"FlagCompleted(exception)",
       [](CmdOutputFormatterBase &f) { f.FlagCompleted(std::runtime_error("x")); },
       {"", "", completed}},
      {"AppendOutput(string)",
       [](CmdOutputFormatterBase &f) { f.AppendOutput(std::string("o")); },
       {notStarted, "", completed}},
      {"AppendOutput(ByteArray)",
       [](CmdOutputFormatterBase &f) { f.AppendOutput(ByteArray("o", 1)); },
       {notStarted, "", completed}},
      {"AppendResult(string)",
       [](CmdOutputFormatterBase &f) { f.AppendResult(std::string("r")); },
       {notStarted, "", completed}},
      {"AppendResult(ByteArray)",
       [](CmdOutputFormatterBase &f) { f.AppendResult(ByteArray("r", 1)); },
       {notStarted, "", completed}},
      {"raw appends, tags, attributes, children, Output",
       [](CmdOutputFormatterBase &f) {
         f.AppendOutput("o", 1);
         f.AppendResult("r", 1);
         f.AppendTag("t", "t", 1);
         f.AddAttribute("a", "b");
         f.NewChild();
         f.Output() << "o" << std::flush;
       },
       {"", "", ""}},
  };
  for (const Operation &operation : operations) {
    for (State state : {Created, Started, Completed}) {
      BasicCmdOutputFormatter formatter;
      if (state != Created)
        formatter.FlagStarted();
      if (state == Completed)
        formatter.FlagCompleted(true);
      const bool wasStarted = formatter.FlaggedStarted();
      const bool wasCompleted = formatter.FlaggedCompleted();
      std::string error;
      try {
        operation.run(formatter);
      } catch (const std::runtime_error &e) {
        error = e.what();
      }
      EXPECT_EQ(operation.errors[state], error) << operation.name << " in state " << state;
      if (!error.empty()) {
        EXPECT_EQ(wasStarted, formatter.FlaggedStarted()) << operation.name;
        EXPECT_EQ(wasCompleted, formatter.FlaggedCompleted()) << operation.name;
        EXPECT_EQ("", formatter.GetOutput()) << operation.name;
      }
    }
  }
}

TEST(CmdOutputFormatterTest, CompletedWithoutStartIsNotStarted) {
  BasicCmdOutputFormatter formatter;
  formatter.FlagCompleted(true);
  try {
    formatter.AppendOutput(std::string("x"));
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Command has not started yet", e.what());
  }
  try {
    formatter.FlagStarted();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Command has completed already", e.what());
  }
}

TEST(CmdOutputFormatterTest, TimesAndFlags) {
  BasicCmdOutputFormatter formatter;
  EXPECT_TRUE(formatter.CreateTime().WasSet());
  EXPECT_FALSE(formatter.StartTime().WasSet());
  EXPECT_FALSE(formatter.EndTime().WasSet());
  formatter.FlagStarted();
  EXPECT_TRUE(formatter.FlaggedStarted());
  EXPECT_TRUE(formatter.StartTime().WasSet());
  EXPECT_FALSE(formatter.FlaggedCompleted());
  formatter.FlagCompleted(std::invalid_argument("Bad value"));
  EXPECT_TRUE(formatter.FlaggedCompleted());
  EXPECT_TRUE(formatter.EndTime().WasSet());
  EXPECT_LE(formatter.CreateTime().Get(), formatter.StartTime().Get());
  EXPECT_LE(formatter.StartTime().Get(), formatter.EndTime().Get());
}

TEST(CmdOutputFormatterTest, Children) {
  BasicCmdOutputFormatter parent;
  auto child = boost::make_shared<BasicCmdOutputFormatter>();
  parent.NewChild(child);
  parent.NewChild(child);
  auto made = parent.NewChild();
  EXPECT_EQ(&parent, made->GetParent());
  EXPECT_EQ(nullptr, child->GetParent()); // adding does not change the parent
  auto *raw = new BasicCmdOutputFormatter;
  parent.NewChild(raw);
  parent.NewChild(raw); // already owned: no second owner
  std::vector<boost::shared_ptr<CmdOutputFormatterBase>> children{child};
  parent.GetChildren(children);
  ASSERT_EQ(3u, children.size());
  EXPECT_EQ(child, children[0]);
  EXPECT_EQ(made, children[1]);
  EXPECT_EQ(raw, children[2].get());
  try {
    parent.NewChild(boost::shared_ptr<CmdOutputFormatterBase>());
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("Cannot insert null child formatter into array", e.what());
  }
  EXPECT_THROW(parent.NewChild(static_cast<CmdOutputFormatterBase *>(nullptr)),
               std::invalid_argument);
}

TEST(CmdOutputFormatterTest, CommandName) {
  BasicCmdOutputFormatter formatter;
  EXPECT_EQ("", formatter.GetCommandName());
  formatter.SetCommandName("MAG --status");
  EXPECT_EQ("MAG --status", formatter.GetAttribute(CmdOutputFormatter::commandTag));
  EXPECT_EQ("MAG --status", formatter.GetCommandName());
}

TEST(CmdOutputFormatterAliasTest, PassesEverythingButTheLifecycle) {
  auto target = boost::make_shared<BasicCmdOutputFormatter>();
  CmdOutputFormatterAlias alias(target);
  alias.FlagStarted();
  EXPECT_FALSE(target->FlaggedStarted());
  EXPECT_THROW(alias.AppendOutput(std::string("early")), std::runtime_error);

  target->FlagStarted();
  EXPECT_TRUE(alias.FlaggedStarted());
  alias.AppendOutput(std::string("A\n"));
  alias.AppendResult(std::string("r"));
  alias.AddAttribute("k", "v");
  alias.AppendTag("t", "x", 1);
  alias.Output() << "B\n" << std::flush;
  alias.SetCommandName("MAG");
  auto child = alias.NewChild();
  child->FlagCompleted(true);
  alias.FlagCompleted(false);
  alias.FlagCompleted(std::runtime_error("x"));
  EXPECT_FALSE(target->FlaggedCompleted());
  EXPECT_FALSE(alias.FlaggedCompleted());
  EXPECT_EQ("A\nB\n", alias.GetOutput());
  EXPECT_EQ("v", alias.GetAttribute("k"));
  EXPECT_EQ("x", alias.GetTag("t"));
  EXPECT_EQ("MAG", alias.GetCommandName());
  EXPECT_EQ(&target->StartTime(), &alias.StartTime());
  EXPECT_EQ(&target->CreateTime(), &alias.CreateTime());
  std::vector<boost::shared_ptr<CmdOutputFormatterBase>> children;
  alias.GetChildren(children);
  ASSERT_EQ(1u, children.size());
  EXPECT_EQ(target.get(), children[0]->GetParent());

  target->FlagCompleted(true);
  EXPECT_TRUE(alias.FlaggedCompleted());
  EXPECT_EQ(target->ToString(0, ~0u), alias.ToString(0, ~0u));
  EXPECT_EQ("A\nB\n", alias.ToString(0, ~0u));
  EXPECT_THROW(alias.AppendOutput(std::string("late")), std::runtime_error);
}

TEST(CmdOutputFormatterAliasTest, NullTarget) {
  CmdOutputFormatterAlias alias{boost::shared_ptr<CmdOutputFormatterBase>()};
  alias.AddAttribute("k", "v");
  alias.AppendOutput(std::string("x"));
  alias.AppendTag("t", "x", 1);
  alias.FlagStarted();
  alias.NewChild(new BasicCmdOutputFormatter);
  EXPECT_EQ("", alias.GetAttribute("k"));
  EXPECT_EQ("", alias.GetOutput());
  EXPECT_EQ("", alias.GetCommandName());
  EXPECT_EQ("", alias.ToString(0, ~0u));
  EXPECT_FALSE(alias.NewChild());
  EXPECT_FALSE(alias.FlaggedStarted());
  EXPECT_EQ(nullptr, alias.GetParent());
  EXPECT_THROW(alias.CreateTime(), std::logic_error);
  EXPECT_THROW(alias.Output(), std::logic_error);
}
