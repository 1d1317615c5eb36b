#include "TarvoFramework/values/DecodeCORBAException.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::TarvoFramework;

namespace {

std::string DecodeThrown(const std::function<void()> &f) {
  try {
    f();
  } catch (CORBA::Exception &e) {
    return DecodeCORBAException(e);
  }
  return "<nothing thrown>";
}

} // namespace

TEST(DecodeCORBAExceptionTest, Table) {
  struct Case {
    std::function<void()> raise;
    const char *text;
  };
  const Case cases[] = {
      {[] { throw Tarvo::NotReady("busy"); }, "NotReady with message='busy'"},
      {[] { throw Tarvo::NotReady(""); }, "NotReady"},
      {[] { throw Tarvo::BadParameter("command", "bad"); },
       "BadParameter with parameterName='command' and message='bad'"},
      {[] { throw Tarvo::BadParameter("", "bad"); },
       "BadParameter with parameterName='' and message='bad'"},
      {[] { throw Tarvo::BadParameter(); }, "BadParameter"},
      {[] { throw Tarvo::WillCompleteAsynchronously(); }, "WillCompleteAsynchronously"},
      {[] { throw Tarvo::TestException("x"); }, "TestException"},
      {[] { throw CORBA::TRANSIENT(2, CORBA::COMPLETED_NO); }, "TRANSIENT"},
      {[] { throw Tarvo::UnknownSubscriber("who"); }, "UnknownSubscriber with message='who'"},
      {[] { throw Tarvo::AlreadyRegistered(); }, "AlreadyRegistered"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeThrown(c.raise), c.text);
}
