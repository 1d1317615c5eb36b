// The link-quality cycler against two simulated units: unit 1 measures the link to unit 2.
#include "UxCycler.h"
#include "SimulatedUnits.h"

#include "UmodemLib/UmodemPacket.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::UmodemProg;
using UmodemLib::SimulatedUnits;
using UmodemLib::Umodem;
using UmodemLib::UmodemPacket;

namespace {

// The driver pointer is empty in these cases, so they cover only what the constructor makes of its
// arguments, with no unit open.
TEST(UxCyclerArguments, AreTheDestinationPeriodAndStepWait) {
  Testing::RecordingLogger logger;
  boost::shared_ptr<Umodem> none;
  const UxCycler one(none, {"5"}, logger);
  EXPECT_EQ(5u, one.GetDestinationID());
  EXPECT_EQ(2u, one.GetCyclePeriod());
  EXPECT_EQ(1u, one.GetStepWait());
  const UxCycler three(none, {"5", "10", "3"}, logger);
  EXPECT_EQ(10u, three.GetCyclePeriod());
  // A given step wait reads back multiplied by 1000, 3 as 3000. The limit of 3600 in the refusal
  // below applies to the number as typed.
  EXPECT_EQ(3000u, three.GetStepWait());
  // The last row guards against wrapping: 4294968 times 1000 is 4294968000, just past the largest
  // unsigned 32-bit value, and would wrap to 704. The refusal has to quote the number as typed.
  const struct {
    std::vector<std::string> arguments;
    const char *text;
  } refused[] = {
      {{}, "UxCycler: destination ID not specified"},
      {{"5", "1", "1", "1"}, "UxCycler: too many arguments"},
      {{"x"}, "UxCycler destination ID must be a number from 0 to 255, not 'x'"},
      {{"-1"}, "UxCycler destination ID must be a number from 0 to 255, not '-1'"},
      {{"5", "71583"}, "UxCycler cycle period must be a number from 0 to 1440, not 71583"},
      {{"5", "2", "4294968"}, "UxCycler step wait must be a number from 0 to 3600, not 4294968"}};
  for (const auto &c : refused) {
    try {
      UxCycler(none, c.arguments, logger);
      // Reached only when the constructor accepted arguments it should refuse.
      ADD_FAILURE() << c.text;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(c.text, e.what());
    }
  }
}

class UxCyclerTest : public ::testing::Test {
protected:
  // The units are opened before packets are supplied, and the connection is kept in a member so
  // that it lasts for the whole test.
  UxCyclerTest() {
    units.Open();
    supplier = units.SupplyFarPackets();
  }

  // Keeps the cycler's reports.
  UxCycler::Connection Collect(UxCycler &cycler) {
    // The callback locks the same mutex that AwaitReport and the test bodies read under, because a
    // report can arrive while the test is polling.
    return cycler.SubscribeReports([this](UxCycler &, const std::string &report) {
      std::lock_guard<std::mutex> lock(mutex);
      reports.push_back(report);
    });
  }
  bool AwaitReport() {
    // The lock is taken afresh in each check and not held between checks, so the callback can get
    // in to add its report.
    return Testing::WaitUntil(
        [this] {
          std::lock_guard<std::mutex> lock(mutex);
          return !reports.empty();
        },
        std::chrono::seconds(30));
  }

  Testing::RecordingLogger logger;
  // Declared after the logger, which it uses when it is built. The 0.05 comes back as "Ping:0.05"
  // in the report of a full cycle.
  SimulatedUnits units{logger, 0.05};
  Umodem::Connection supplier;
  std::mutex mutex;
  std::vector<std::string> reports;
};

TEST_F(UxCyclerTest, ACycleReportsThePingAndEveryRate) {
  UxCycler cycler(units.nearDriver, {"2"}, logger);
  auto connection = Collect(cycler);
  cycler.Initialize();
  ASSERT_TRUE(AwaitReport());
  // Stopped during the period wait: at once, and no report follows.
  const auto start = std::chrono::steady_clock::now();
  {
    // Only the disconnection happens under the event mutex. The inner scope releases it before
    // Shutdown is called.
    boost::unique_lock<TarvoFramework::ILockableConcept> lock(cycler.GetEventMutex());
    connection.reset();
  }
  cycler.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(1u, reports.size());
  // The whole text is compared, so order and spacing count too. The entries are numbered 0, 1, 2,
  // 3 and 5, with none for 4.
  EXPECT_EQ("Ping:0.05 0:32P1 2:192P1 3:512P1 5:2048P1", reports[0]);
  EXPECT_EQ("1", units.nearModem->Parameter("RXP"));
}

TEST_F(UxCyclerTest, AFailedPingSkipsTheRates) {
  // Set before Initialize, so that the very first ping is already lost.
  units.medium.SetLossChance(1.0);
  UxCycler cycler(units.nearDriver, {"2"}, logger);
  const auto connection = Collect(cycler);
  cycler.Initialize();
  ASSERT_TRUE(AwaitReport());
  cycler.Shutdown();
  std::lock_guard<std::mutex> lock(mutex);
  // Only the first six characters are fixed, which leaves open what may follow them. The next
  // check looks for " 0:", the start of the first rate entry in a full report.
  EXPECT_EQ("Ping:-", reports[0].substr(0, 6));
  EXPECT_EQ(std::string::npos, reports[0].find(" 0:"));
}

TEST_F(UxCyclerTest, TheRemoteUnitCannotBeThisUnit) {
  // The near unit has ID 1. The constructor accepts that destination, and the clash is refused
  // only in Initialize.
  UxCycler cycler(units.nearDriver, {"1"}, logger);
  try {
    cycler.Initialize();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Source modem cannot have the same ID as the destination modem", e.what());
  }
}

// A modem that never ends its reception: the figures keep their bound, the newest are kept,
// and what was dropped is told once when it starts and once with its count.
TEST_F(UxCyclerTest, TheListenersFiguresKeepTheirBound) {
  UmodemLib::Umodem &modem = *units.nearDriver;
  QualityListener listener(modem, logger);
  // Calls the listener directly on this thread, so the figures arrive in order and no waiting is
  // needed.
  const auto deliver = [&](const std::string &payload) {
    UmodemLib::NMEASentence sentence(UmodemLib::NMEASentence::Parametric);
    sentence.SetPayloadText(payload);
    listener.OnSentence(modem, 0, sentence);
  };
  // Opens the reception; without it the listener would take none of the figures that follow.
  deliver("CARXP,0");
  const std::size_t sent = 10000, bound = QualityListener::maxFigures;
  for (std::size_t i = 0; i < sent; ++i)
    deliver("CADQF," + std::to_string(i));
  const std::string text = listener.TakeText();
  // With 10000 figures numbered from 0 and a bound of 256, the kept ones are 9744 to 9999. The
  // second "DQ" makes sure the first number ends there.
  EXPECT_EQ(text.rfind("DQ" + std::to_string(sent - bound) + "DQ", 0), 0u) << text.substr(0, 40);
  // Every kept number has four digits, so the length is 256 times 6, or 1536.
  EXPECT_EQ(text.size(), bound * 6); // "DQ" and four digits each
  EXPECT_EQ(logger
                .Matching(Testing::RecordingLogger::LT_ERROR,
                          "The link-quality buffer of a reception is full (256 "
                          "figures): dropping its oldest figures")
                .size(),
            1u);
  EXPECT_EQ(logger
                .Matching(Testing::RecordingLogger::LT_ERROR,
                          "The link-quality buffer of a reception dropped 9744 figures")
                .size(),
            1u);
}

TEST_F(UxCyclerTest, TheListenerTakesFiguresOnlyDuringAReception) {
  UmodemLib::Umodem &modem = *units.nearDriver;
  QualityListener listener(modem, logger);
  std::mutex lastMutex;
  bool last = false;
  // The CADBG sentence is sent last, so seeing it here means the ones before it have come through.
  const auto marker =
      modem.SubscribeSentences([&](Umodem &, double, const UmodemLib::NMEASentence &sentence) {
        std::lock_guard<std::mutex> lock(lastMutex);
        last = last || sentence.GetAddress() == "CADBG";
      });
  // Figures before CARXP,0 and after CACST,0 are dropped. CARXP,0 lets 2.5/3 and DQ 7 through but
  // not CAMSE,0.5; after CARXP,1 it is CAMSE,0.25 and the SNR of 12 that count, and not CADQF,9.
  // The CAMFD with "x" leaves nothing.
  for (const char *payload :
       {"CAMFD,0,1.5,2", "CARXP,0", "CAMFD,0,2.5,3", "CAMSE,0.5", "CADQF,7", "CACST,0", "CADQF,8",
        "CARXP,1", "CAMSE,0.25", "CASNR,0,12", "CADQF,9", "CAMFD,0,x,1", "CADBG,end"})
    units.nearModem->SendPayload(payload);
  ASSERT_TRUE(Testing::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(lastMutex);
    return last;
  }));
  EXPECT_EQ("MF2.5/3DQ7MS0.25SN12", listener.TakeText());
  // Taking the text also empties it, so a second call finds nothing.
  EXPECT_EQ("", listener.TakeText());
}

TEST_F(UxCyclerTest, OdoShowsWhatChanged) {
  const Odo odo(units.nearDriver);
  EXPECT_EQ("", odo.ToString(false));
  // With true the text is given even though nothing has changed yet.
  EXPECT_EQ("P0", odo.ToString(true));
  units.nearModem->SendPayload("CAERR,000000,X,1,fault");
  // The sentence travels through the simulated modem, so the count is polled until it shows.
  ASSERT_TRUE(Testing::WaitUntil([&] { return odo.ToString(false) == "E1"; }));
}

TEST(DoSleep, SleepsAtLeastTheTime) {
  const auto start = std::chrono::steady_clock::now();
  DoSleep(30);
  // Only the lower bound is checked, since a busy machine may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

} // namespace
