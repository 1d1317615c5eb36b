/*
 * Tests the forms a controller failure takes on its way to a caller: exception to number, number
 * back to exception, and exception to the IDL exception a CORBA caller receives. Two helpers turn
 * whatever is raised into one string, so that a single comparison covers both its class and its
 * message. The rule by which a command's identity decides whether its caller blocks is checked
 * here too.
 */
#include "RecordingLogger.h"

#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"
#include "Tidings/server/SensorControllerIDLMapping.h"

#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using Brinewright::Tidings::Testing::RecordingLogger;
using TarvoFramework::Logger;
using X = SensorControllerExceptions;

namespace {

std::string Text(const SensorControllerBaseCommandID &id) {
  std::ostringstream text;
  text << id;
  return text.str();
}

// What ThrowException raised, as "<kind>: <message>", or "nothing".
std::string Thrown(int number, const std::string &message) {
  // The handlers go from narrow to wide. A std::invalid_argument is also a std::logic_error, so
  // its handler would never be reached after that one.
  try {
    X::ThrowException(number, message);
    return "nothing";
  } catch (const X::Aborted &e) {
    return std::string("Aborted: ") + e.what();
  } catch (const X::CommFailure &e) {
    return std::string("CommFailure: ") + e.what();
  } catch (const X::NotReady &e) {
    return std::string("NotReady: ") + e.what();
  } catch (const X::ReturnsAsynchronously &e) {
    return std::string("ReturnsAsynchronously: ") + e.what();
  } catch (const X::UnavailableInPowerOffState &e) {
    return std::string("UnavailableInPowerOffState: ") + e.what();
  } catch (const std::invalid_argument &e) {
    return std::string("invalid_argument: ") + e.what();
  } catch (const std::runtime_error &e) {
    // typeid on the reference gives the class really thrown. A subclass without a handler above is
    // therefore reported instead of passing for a plain std::runtime_error.
    if (typeid(e) != typeid(std::runtime_error))
      return "unexpected runtime_error subclass";
    return std::string("runtime_error: ") + e.what();
  } catch (const std::logic_error &e) {
    if (typeid(e) != typeid(std::logic_error))
      return "unexpected logic_error subclass";
    return std::string("logic_error: ") + e.what();
  }
}

// What a driver's SendCommand raises to its CORBA caller for an exception
// raised below it.
std::string RaisedToCaller(const std::function<void()> &raise, RecordingLogger &logger) {
  // Two levels are needed: the inner handler makes the raised exception the current one, and the
  // outer handlers catch what the mapping raises in its place.
  try {
    try {
      raise();
    } catch (...) {
      // Takes no exception argument, as it works on the one being handled. It therefore has to be
      // called from inside a catch block.
      RaiseControllerExceptionAsIDL(logger);
    }
  } catch (const Tarvo::BadParameter &e) {
    // The only IDL exception here that also carries a parameter name, which goes into the compared
    // text.
    return std::string("BadParameter ") + e.parameterName.in() + ": " + e.message.in();
  } catch (const Tarvo::NotReady &e) {
    return std::string("NotReady: ") + e.message.in();
  } catch (const Tarvo::CommFailure &e) {
    return std::string("CommFailure: ") + e.message.in();
  } catch (const Tarvo::UnavailableInPowerOffState &e) {
    return std::string("UnavailableInPowerOffState: ") + e.message.in();
  } catch (const Tarvo::WillCompleteAsynchronously &) {
    return "WillCompleteAsynchronously";
  } catch (const Tarvo::TooManyConcurrentCommands &e) {
    return std::string("TooManyConcurrentCommands: ") + e.message.in();
  }
  // Reached when nothing was raised, or when the mapping returned without raising.
  return "nothing";
}

// A subclass that the conversions have no entry for. It shows where they differ: the number table
// goes by the exact class, the IDL mapping also accepts a base class.
class DerivedNotReady : public X::NotReady {
public:
  using X::NotReady::NotReady;
};

} // namespace

// Both parts must be non-empty for an asynchronous answer. With "X" and "42" the caller does not
// block; with either one empty it does.
TEST(SensorControllerBaseCommandID, BlocksUnlessBothRequesterAndTransactionAreGiven) {
  EXPECT_TRUE(SensorControllerBaseCommandID().IsBlocking());
  EXPECT_TRUE(SensorControllerBaseCommandID("", "42").IsBlocking());
  EXPECT_TRUE(SensorControllerBaseCommandID("X", "").IsBlocking());
  EXPECT_FALSE(SensorControllerBaseCommandID("X", "42").IsBlocking());

  EXPECT_EQ(Text(SensorControllerBaseCommandID("X", "42")),
            "requester=X transactionID=42 blocking=0");
  // The empty fields are still printed, and the flag appears as 0 or 1.
  EXPECT_EQ(Text(SensorControllerBaseCommandID()), "requester= transactionID= blocking=1");

  // The setters give the same identity as the constructor, and a copy carries both parts.
  SensorControllerBaseCommandID id;
  id.SetRequester("shore");
  id.SetTransactionID("7");
  SensorControllerBaseCommandID copy(id);
  EXPECT_EQ(copy.GetRequester(), "shore");
  EXPECT_EQ(copy.GetTransactionID(), "7");
}

// Number 0 stands for no failure and raises nothing; 1 to 8 each have their own class.
TEST(SensorControllerExceptions, NumbersTravelAndComeBackAsTheirException) {
  EXPECT_EQ(Thrown(0, "m"), "nothing");
  EXPECT_EQ(Thrown(1, "m"), "Aborted: m");
  EXPECT_EQ(Thrown(2, "m"), "CommFailure: m");
  EXPECT_EQ(Thrown(3, "m"), "invalid_argument: m");
  EXPECT_EQ(Thrown(4, "m"), "logic_error: m");
  EXPECT_EQ(Thrown(5, "m"), "NotReady: m");
  EXPECT_EQ(Thrown(6, "m"), "UnavailableInPowerOffState: m");
  EXPECT_EQ(Thrown(7, "m"), "ReturnsAsynchronously: m");
  EXPECT_EQ(Thrown(8, "m"), "runtime_error: m");
  // Unknown numbers are not lost.
  EXPECT_EQ(Thrown(99, "m"), "runtime_error: m");
  // ExceptionToNumber gives -1 for an exception it cannot place, so such a failure still comes
  // back as a std::runtime_error with its message.
  EXPECT_EQ(Thrown(-1, "m"), "runtime_error: m");
  // The middle text has no effect.
  EXPECT_THROW(X::ThrowException(2, "ignored", "m"), X::CommFailure);
}

// A class with its own number is matched exactly, and the rest fall back to their standard base:
// std::overflow_error becomes 8 and std::out_of_range becomes 4.
TEST(SensorControllerExceptions, ExceptionToNumberMatchesExactClassesFirst) {
  EXPECT_EQ(X::ExceptionToNumber(X::Aborted("")), 1);
  EXPECT_EQ(X::ExceptionToNumber(X::CommFailure("")), 2);
  EXPECT_EQ(X::ExceptionToNumber(std::invalid_argument("")), 3);
  EXPECT_EQ(X::ExceptionToNumber(X::NotReady("")), 5);
  EXPECT_EQ(X::ExceptionToNumber(X::UnavailableInPowerOffState("")), 6);
  EXPECT_EQ(X::ExceptionToNumber(X::ReturnsAsynchronously("")), 7);
  EXPECT_EQ(X::ExceptionToNumber(std::runtime_error("")), 8);
  // Gives 8 and not 5, so a subclass of NotReady sent as a number comes back as a plain
  // std::runtime_error.
  EXPECT_EQ(X::ExceptionToNumber(DerivedNotReady("")), 8);
  EXPECT_EQ(X::ExceptionToNumber(std::overflow_error("")), 8);
  EXPECT_EQ(X::ExceptionToNumber(std::logic_error("")), 4);
  EXPECT_EQ(X::ExceptionToNumber(std::out_of_range("")), 4);
  EXPECT_EQ(X::ExceptionToNumber(std::domain_error("")), 4);
  // Derives from neither std::runtime_error nor std::logic_error, so no fallback applies.
  EXPECT_EQ(X::ExceptionToNumber(std::bad_alloc()), -1);
}

// Aborted arrives as NotReady with its text unchanged. For an exception outside the known kinds
// the class name is put into the message, as the caller would otherwise not learn it. An exception
// that is already an IDL one passes as it is.
TEST(SensorControllerIDLMapping, EachFailureReachesTheCallerAsItsIDLException) {
  struct Case {
    const char *name;
    std::function<void()> raise;
    std::string expected;
  };
  const Case cases[] = {
      {"aborted", [] { throw X::Aborted("stopped by operator"); }, "NotReady: stopped by operator"},
      {"comm failure", [] { throw X::CommFailure("no answer"); }, "CommFailure: no answer"},
      {"not ready", [] { throw X::NotReady("busy"); }, "NotReady: busy"},
      {"derived not ready", [] { throw DerivedNotReady("busy"); }, "NotReady: busy"},
      {"asynchronous", [] { throw X::ReturnsAsynchronously("later"); },
       "WillCompleteAsynchronously"},
      {"power off", [] { throw X::UnavailableInPowerOffState("off"); },
       "UnavailableInPowerOffState: off"},
      {"invalid argument", [] { throw std::invalid_argument("bad verb"); },
       "BadParameter command: bad verb"},
      {"other std::exception", [] { throw std::logic_error("oops"); },
       "NotReady: Caught exception std::logic_error 'oops'"},
      {"not a std::exception", [] { throw 42; }, "NotReady: Caught unknown exception type"},
      {"IDL exception passes", [] { throw Tarvo::TooManyConcurrentCommands("one at a time"); },
       "TooManyConcurrentCommands: one at a time"},
  };
  for (const Case &c : cases) {
    // A fresh logger for each row, so that no row sees the log of an earlier one.
    RecordingLogger logger;
    EXPECT_EQ(RaisedToCaller(c.raise, logger), c.expected) << c.name;
  }
}

// Passing an IDL exception on unchanged must still leave one error line. The returned text is
// ignored here, since only the log is of interest.
TEST(SensorControllerIDLMapping, PassedCORBAExceptionIsLogged) {
  RecordingLogger logger;
  RaisedToCaller([] { throw Tarvo::CommFailure("link down"); }, logger);
  const auto lines = logger.Matching(Logger::LT_ERROR, " in SendCommand");
  // The checks below index the first line, so the test has to end here if there is none.
  ASSERT_EQ(lines.size(), 1u) << logger.Dump();
  EXPECT_EQ(lines[0].rfind("Caught ", 0), 0u);
  EXPECT_NE(lines[0].find("link down"), std::string::npos);
}
