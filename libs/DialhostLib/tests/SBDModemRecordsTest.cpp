/*
 * Checks the small value types of SBDModem that turn reply text into numbers and back, using
 * strings and integers alone, with no port or simulator. Replies go in through the constructors,
 * and the results are read from the fields, from the stream operator or from ToString. Refusals
 * are compared by their exact exception text, so rewording a message in the parser fails these
 * tests. The tests share no state and can run in any order.
 */
#include "DialhostLib/SBDModem.h"

#include "TarvoTesting/ThrownText.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace Brinewright::DialhostLib {
namespace {

using Testing::ThrownText;
using SSE = SBDModem::SessionStatusExtended;

// Goes through the type's own operator<<, so the strings expected below pin the printed form as
// well as the parsed values.
template <class T> std::string Text(const T &value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Fields may be split by commas followed by blanks or by colons. In the second line the colon that
// ends the prefix opens no empty first field: 0 to 5 fill the six fields and 5 lands in
// mtCountQueued.
TEST(SBDModemRecords, SessionStatusParsesSixFields) {
  const SSE status("+SBDIX: 0, 12, 1, 7, 42, 3");
  EXPECT_EQ(Text(status), "moStatus=0 (success) moMSN=12 mtStatus=1 (message received) mtMSN=7 "
                          "mtMessageSize=42 mtCountQueued=3");
  const SSE colons("+SBDIX:0:1:2:3:4:5");
  EXPECT_EQ(colons.mtCountQueued, 5u);
}

struct BadLine {
  const char *line;
  const char *message;
};

class SessionStatusRefuses : public ::testing::TestWithParam<BadLine> {};

TEST_P(SessionStatusRefuses, WithItsMessage) {
  // GetParam is static in the fixture, so the lambda needs no capture.
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { SSE status(GetParam().line); }),
            GetParam().message);
}

// The cases cover a wrong field count, a field that is no number, and a wrong or shortened prefix.
// Fields are numbered from 1, so the x after the 0 is field #2, and the quoted tail keeps the
// blank that follows the colon.
INSTANTIATE_TEST_SUITE_P(
    SBD, SessionStatusRefuses,
    ::testing::Values(
        BadLine{"+SBDIX: 0, 12, 1, 7, 42", "SBDModem::SessionStatusExtended response (+SBDIX: 0, "
                                           "12, 1, 7, 42) expecting to have 6 fields, but 5 were "
                                           "found"},
        BadLine{"+SBDIX: 0, x, 1, 7, 42, 3",
                "SBDModem::SessionStatusExtended tail ( 0, x, 1, 7, 42, 3) field #2 could not be "
                "converted to integer"},
        BadLine{"SBDIX: 0, 12, 1, 7, 42, 3", "SBDModem::SessionStatusExtended response (SBDIX: "
                                             "0, 12, 1, 7, 42, 3) expected to start with +SBDIX:"},
        BadLine{"+SBD", "SBDModem::SessionStatusExtended response (+SBD) expected to start with "
                        "+SBDIX:"}));

TEST(SBDModemRecords, ThrowErrorFollowsTheMOStatusUnlessAMessageArrived) {
  EXPECT_EQ(ThrownText<SBDModem::NetworkError>([] { SSE(32, 0, 0, 0, 0, 0).ThrowError(); }),
            "moStatus = 32");
  // The same moStatus 32 that throws above passes here, because mtStatus 1 says a message came in.
  EXPECT_NO_THROW(SSE(32, 0, 1, 0, 0, 0).ThrowError());
  EXPECT_THROW(SSE(4, 0, 0, 0, 0, 0).ThrowError(), SBDModem::ActionFailed);
  // Status 4 counts as good and still throws without a received message, so GoodMOStatus does not
  // foretell what ThrowError does.
  EXPECT_TRUE(SSE(4, 0, 0, 0, 0, 0).GoodMOStatus());
  EXPECT_THROW(SSE(15, 0, 0, 0, 0, 0).ThrowError(), SBDModem::AccessDenied);
  EXPECT_THROW(SSE(35, 0, 0, 0, 0, 0).ThrowError(), SBDModem::BusyTryLater);
  EXPECT_THROW(SSE(11, 0, 0, 0, 0, 0).ThrowError(), SBDModem::ActionFailed);
  EXPECT_NO_THROW(SSE(2, 0, 0, 0, 0, 0).ThrowError());
  // Codes without a meaning of their own still print: 36 as a reserved failure, 3 as a reserved
  // success, and an unknown mtStatus such as 7 as a question mark.
  EXPECT_NE(Text(SSE(36, 0, 7, 0, 0, 0)).find("moStatus=36 (reserved, failure)"),
            std::string::npos);
  EXPECT_NE(Text(SSE(3, 0, 7, 0, 0, 0)).find("(reserved, success)"), std::string::npos);
  EXPECT_NE(Text(SSE(3, 0, 7, 0, 0, 0)).find("mtStatus=7 (?)"), std::string::npos);
}

TEST(SBDModemRecords, IndicatorEventReport) {
  const SBDModem::IndicatorEventReport report("0,3");
  EXPECT_EQ(report.reportType, SBDModem::IndicatorEventReport::SignalQuality);
  EXPECT_EQ(report.value, 3);
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { SBDModem::IndicatorEventReport("3,1"); }),
            "SBDModem::IndicatorEventReport for tail (3,1) the report type (3) is out of range");
  // Unlike the session line, this tail allows no blank after the comma.
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { SBDModem::IndicatorEventReport("0, 3"); }),
            "SBDModem::IndicatorEventReport tail (0, 3) field #2 could not be converted to "
            "integer");
  // A lone 5 is refused for its field count, not for its range.
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { SBDModem::IndicatorEventReport("5"); }),
            "SBDModem::IndicatorEventReport tail (5) expected to have 2 fields, but 1 were found");
}

TEST(SBDModemRecords, IndicatorEventReporting) {
  const SBDModem::IndicatorEventReporting three("1,1,0");
  EXPECT_EQ(three.ToString(), "enabled=1 reportQualityChanges=1 reportServiceChanges=0 "
                              "haveAntennaFaultSetting=0 reportAntennaFault=0");
  const SBDModem::IndicatorEventReporting four("1,0,0,1");
  EXPECT_TRUE(four.haveAntennaFaultSetting && four.reportAntennaFault);
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { SBDModem::IndicatorEventReporting("1,1"); }),
            "SBDModem::IndicatorEventReporting tail (1,1) expected to have 3 or 4 fields, but 2 "
            "were found");
  // The arguments become the fields after a leading enabled flag, which is 1 here because quality
  // changes are wanted. The fourth field is written only when the third argument is true. The last
  // argument alone therefore changes nothing: no fourth field appears and enabled stays 0.
  EXPECT_EQ(SBDModem::IndicatorEventReporting(true, false, false, false).ToDataString(), "1,1,0");
  EXPECT_EQ(SBDModem::IndicatorEventReporting(true, false, true, false).ToDataString(), "1,1,0,0");
  EXPECT_EQ(SBDModem::IndicatorEventReporting(false, false, false, true).ToDataString(), "0,0,0");
}

TEST(SBDModemRecords, NetworkRegistration) {
  const SBDModem::NetworkRegistration two("0,1");
  EXPECT_EQ(two.notification, 0u);
  EXPECT_EQ(two.status, 1u);
  EXPECT_TRUE(two.lac.empty() && two.ci.empty());
  const SBDModem::NetworkRegistration four("2,1,\"00A1\",\"1B2C\"");
  // The quotes are kept as part of the value.
  EXPECT_EQ(four.lac, "\"00A1\"");
  EXPECT_EQ(four.ci, "\"1B2C\"");
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { SBDModem::NetworkRegistration("0,1,2"); }),
            "SBDModem::NetworkRegistration tail (0,1,2) expected to have 2 or 4 fields, but 3 "
            "were found");
  // A default-constructed record stands for a modem without this feature, which its text shows
  // instead of zeros.
  EXPECT_EQ(SBDModem::NetworkRegistration().ToString(), "(not supported)");
  EXPECT_EQ(SBDModem::NetworkRegistration(1, 5).ToString(),
            "notification=1 (on) status=5 (registered - ROAMING) lac= ci=");
}

TEST(SBDModemRecords, DTERateAndTheRateTable) {
  EXPECT_EQ(Text(SBDModem::DTERate("+IPR:5")), "rateID=5 rate=9600 autoBaud=0");
  EXPECT_EQ(Text(SBDModem::DTERate("+IPR:6,1")), "rateID=6 rate=19200 autoBaud=1");
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { SBDModem::DTERate("+IPR:0"); }),
            "Rate ID parameter (0) is invalid");
  // An empty field fails as a conversion, whereas ID 0 converts and is then refused by the rate
  // table.
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { SBDModem::DTERate("+IPR:"); }),
            "SBDModem::DTERate field 1 () could not be converted");
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { SBDModem::BaudRateToRateID(14400); }),
            "Baud rate parameter (14400) is invalid");
  // Both lookups must stay inverse over IDs 1 to 9.
  for (unsigned id = 1; id <= 9; ++id)
    EXPECT_EQ(SBDModem::BaudRateToRateID(SBDModem::RateIDToBaudRate(id)), id);
}

TEST(SBDModemRecords, PositionsAndSystemTime) {
  // Degrees and minutes are run together: 47.5 is 47 degrees and 0.5 * 60 = 30 minutes, giving
  // 4730.000. The second argument is the number of degree digits, so zero is padded to 0000.000.
  EXPECT_EQ(PositionToString(47.5, 2), "4730.000");
  EXPECT_EQ(PositionToString(-122.25, 3), "-12215.000");
  EXPECT_EQ(PositionToString(0, 2), "0000.000");
  using boost::posix_time::time_from_string;
  EXPECT_EQ(SBDModem::SystemTimeToBoostTime(0, 0), time_from_string("2007-03-08 03:50:35"));
  // One tick is 90 ms, so 100 ticks add 9 seconds to the epoch above.
  EXPECT_EQ(SBDModem::SystemTimeToBoostTime(100, 0), time_from_string("2007-03-08 03:50:44"));
  // The product is about 3.9e11 ms, so 32-bit arithmetic would overflow here.
  EXPECT_EQ(OffsetTime90(0xFFFFFFFFu).total_milliseconds(), 4294967295LL * 90);
}

} // namespace
} // namespace Brinewright::DialhostLib
