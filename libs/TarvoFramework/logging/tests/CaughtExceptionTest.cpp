/*
 * Checks the text made from a caught exception in three uses: described, logged by a guarded call,
 * and logged in quoted form. DescribeThrown and the last test call the tested function from within
 * catch (...), because it gets no exception argument and needs the one being handled.
 * RecordingLogger keeps the lines with their types, so the tests can compare level and full text.
 */
#include "TarvoFramework/logging/CaughtException.h"

#include "all.hh"

#include "TarvoTesting/RecordingLogger.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Brinewright;
using namespace Brinewright::TarvoFramework;

namespace {

std::string DescribeThrown(const std::function<void()> &raise) {
  try {
    raise();
  } catch (...) {
    return DescribeCaughtException();
  }
  // No expected text equals this, so a case that fails to throw shows up as a mismatch.
  return "<nothing thrown>";
}

} // namespace

TEST(CaughtExceptionTest, DescribesEveryKindWithItsCause) {
  struct Case {
    const char *name;
    std::function<void()> raise;
    const char *text;
  };
  // A minor code is expected as eight hex digits; the name in brackets follows for the known code
  // and is absent for 0.
  const Case cases[] = {
      {"system exception with a known minor code",
       [] { throw CORBA::TRANSIENT(omni::TRANSIENT_CallTimedout, CORBA::COMPLETED_NO); },
       "CORBA::TRANSIENT, minor code 0x41540008 (TRANSIENT_CallTimedout)"},
      {"system exception with minor code 0", [] { throw CORBA::COMM_FAILURE(); },
       "CORBA::COMM_FAILURE, minor code 0x00000000"},
      {"user exception with its fields", [] { throw Tarvo::BadParameter("run file", "empty"); },
       "CORBA exception BadParameter with parameterName='run file' and message='empty'"},
      {"standard exception", [] { throw std::runtime_error("disk full"); },
       "std::runtime_error: disk full"},
      {"anything else", [] { throw 42; }, "an exception of unknown type"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.text, DescribeThrown(c.raise)) << c.name;
}

TEST(CaughtExceptionTest, RunLoggingFailuresLogsOnceAndGoesOn) {
  Testing::RecordingLogger logger;
  EXPECT_TRUE(RunLoggingFailures(logger, "Quiet", [] {}));
  EXPECT_FALSE(RunLoggingFailures(logger, "Publisher::OnSample",
                                  [] { throw CORBA::TIMEOUT(0, CORBA::COMPLETED_MAYBE); }));
  // One line after two calls shows that the quiet call logged nothing. ASSERT ends the test here,
  // before Lines()[0] could index an empty list.
  ASSERT_EQ(1u, logger.Lines().size());
  EXPECT_EQ(Logger::LT_ERROR, logger.Lines()[0].first);
  EXPECT_EQ("Publisher::OnSample caught CORBA::TIMEOUT, minor code 0x00000000",
            logger.Lines()[0].second);
}

TEST(CaughtExceptionTest, QuotedLinesKeepTheirFormAndLevelWithTheDecodedCause) {
  struct Case {
    const char *name;
    std::function<void()> raise;
    const char *line;
  };
  // The detail stands in quotes after the kind; the user exception's field has quotes of its own,
  // hence the two at the end. For an unknown type the caller's last argument appears, unquoted.
  const Case cases[] = {
      {"standard exception", [] { throw std::out_of_range("no such property"); },
       "Handler Caught std::out_of_range 'no such property'"},
      {"system exception",
       [] { throw CORBA::TRANSIENT(omni::TRANSIENT_CallTimedout, CORBA::COMPLETED_NO); },
       "Handler Caught CORBA::TRANSIENT 'minor code 0x41540008 (TRANSIENT_CallTimedout)'"},
      {"user exception", [] { throw Tarvo::NotReady("busy"); },
       "Handler Caught CORBA exception 'NotReady with message='busy''"},
      {"anything else", [] { throw 42; }, "Handler Caught something..."},
  };
  for (const Case &c : cases) {
    // A new logger for each case keeps the expected count at one line.
    Testing::RecordingLogger logger;
    try {
      c.raise();
    } catch (...) {
      LogCaughtQuoted(logger, Logger::LT_WARNING, "Handler Caught", "something...");
    }
    ASSERT_EQ(1u, logger.Lines().size()) << c.name;
    EXPECT_EQ(Logger::LT_WARNING, logger.Lines()[0].first) << c.name;
    EXPECT_EQ(c.line, logger.Lines()[0].second) << c.name;
  }
}
