/*
 * Tests how SendCommandWorkaround reports an exception from SendCommand as data instead of letting
 * it through. A scripted servant raises one exception per table row, and the returned record is
 * compared with that row. A second test calls SCWHandleException directly.
 */
#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Brinewright;
using namespace Brinewright::TarvoFramework;

namespace {

// A servant whose SendCommand does whatever the test tells it.
class Scripted : public ICommandableBase {
public:
  std::function<void()> behaviour;
  void SendCommand(const CORBA::Any &, const char *, const char *,
                   CORBA::Any_OUT_arg result) override {
    // Runs before the result is allocated, so a behaviour that throws leaves the out argument
    // unset, as a failing command would.
    behaviour();
    result = new CORBA::Any;
    *result <<= "done";
  }
};

} // namespace

TEST(SendCommandWorkaroundTest, Table) {
  struct Case {
    std::function<void()> raise;
    bool thrown;
    const char *name, *param1, *param2;
  };
  // The fields of a two-argument exception come back swapped: "command", given first, is expected
  // in param2 and the explanation in param1. The last three rows raise exceptions without a
  // mapping of their own, and all are expected as BadParameter with the same fixed texts.
  const Case cases[] = {
      {[] {}, false, "", "", ""},
      {[] { ThrowCORBAException<Tarvo::NotReady>("later"); }, true, "NotReady", "later", ""},
      {[] { ThrowCORBAException2<Tarvo::BadParameter>("command", "Too many arguments"); }, true,
       "BadParameter", "Too many arguments", "command"},
      {[] { ThrowCORBAException<Tarvo::WillCompleteAsynchronously>(); }, true,
       "WillCompleteAsynchronously", "", ""},
      {[] { ThrowCORBAException<Tarvo::CommFailure>("silent"); }, true, "CommFailure", "silent",
       ""},
      {[] { throw std::invalid_argument("not mapped"); }, true, "BadParameter",
       "Server caught expected exception", "n/a"},
      {[] { throw Tarvo::TestException("x"); }, true, "BadParameter",
       "Server caught expected exception", "n/a"},
      {[] { throw CORBA::NO_MEMORY(); }, true, "BadParameter", "Server caught expected exception",
       "n/a"},
  };
  for (const auto &c : cases) {
    Scripted servant;
    servant.behaviour = c.raise;
    CORBA::Any command;
    CORBA::Any_var result;
    Tarvo::SendCommandWorkaroundData_var info;
    servant.SendCommandWorkaround(command, "req", "tid", result.out(), info.out());
    EXPECT_EQ(info->exceptionThrown, c.thrown) << c.name;
    EXPECT_STREQ(info->exceptionName.in(), c.name);
    EXPECT_STREQ(info->param1.in(), c.param1) << c.name;
    EXPECT_STREQ(info->param2.in(), c.param2) << c.name;
    ASSERT_NE(&result.in(), nullptr);
    const char *text = nullptr;
    // The "done" string can be extracted only when nothing was thrown; after an exception the
    // result must still be a usable Any, just without a string.
    EXPECT_EQ(bool(result.in() >>= text), !c.thrown) << c.name;
  }
}

TEST(SCWHandleExceptionTest, NullLeavesFieldsAlone) {
  Tarvo::SendCommandWorkaroundData info;
  info.param1 = "keep";
  info.param2 = "keep2";
  // A null parameter must not overwrite its field, so param1 stays "keep" while param2 changes
  // from "keep2" to "p2".
  SCWHandleException("NotReady", info, nullptr, "p2");
  EXPECT_TRUE(info.exceptionThrown);
  EXPECT_STREQ(info.exceptionName.in(), "NotReady");
  EXPECT_STREQ(info.param1.in(), "keep");
  EXPECT_STREQ(info.param2.in(), "p2");
}
