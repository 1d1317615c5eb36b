#include "DialhostLib/SBDModem.h"

#include "SBDModemSimulator.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace Brinewright::DialhostLib {
namespace {

using SBDSim::SBDModemSimulator;
using TarvoFramework::Logger;
using Testing::RecordingLogger;
using Testing::TempDir;
using Testing::ThrownText;
using Testing::WaitUntil;

// A modem object on the simulated modem, with short time-outs.
class SBDModemOnSimulator : public ::testing::Test {
protected:
  void SetUp() override {
    simulator = std::make_unique<SBDModemSimulator>(dir.File("modem"));
    TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
    port.SetPortName(simulator->LinkPath().c_str());
    settings.SetSerialPortSettings(port);
    settings.SetAckTimeoutMS(300);
    settings.SetShortTransactionTimeoutMS(1000);
    settings.SetLongTransactionTimeoutMS(2000);
    modem = std::make_unique<SBDModem>(logger, settings);
  }
  void TearDown() override { modem->Shutdown(); }

  void Start() { modem->Intialize(); }

  TempDir dir;
  std::unique_ptr<SBDModemSimulator> simulator;
  RecordingLogger logger;
  SBDModemSettings settings;
  std::unique_ptr<SBDModem> modem;
};

TEST_F(SBDModemOnSimulator, EveryExchangeBeforeStartFailsWithoutWriting) {
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { modem->Ping(); }), "Serial port is nil");
  Start();
  modem->Shutdown();
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { modem->GetModel(); }), "Serial port is nil");
  EXPECT_TRUE(simulator->Commands().empty());
}

TEST_F(SBDModemOnSimulator, WriteMOBufferSendsTheMessageItsSumAndACarriageReturn) {
  Start();
  modem->WriteMOBuffer(std::string("\x01\x02\x03", 3));
  EXPECT_EQ(simulator->CountCommand("AT+SBDWB=3"), 1u);
  EXPECT_NE(simulator->Received().find(std::string("AT+SBDWB=3\r\x01\x02\x03\x00\x06\x0D", 17)),
            std::string::npos);
  EXPECT_EQ(simulator->MOBuffer(), std::string("\x01\x02\x03", 3));
  EXPECT_TRUE(
      logger.Contains(Logger::LT_INFO, "SBDModem::WriteMOBuffer message=3 bytes (sum=0x0006)"));
}

TEST_F(SBDModemOnSimulator, UploadCodesOnTheLastTryRaiseByMeaning) {
  Start();
  simulator->ForceWriteCode(2, 3);
  EXPECT_EQ(ThrownText<SBDModem::ProtocolError>([&] { modem->WriteMOBuffer("abc"); }),
            "SBDModem::SendMessageExpectString2TerminatedByStatus: received code 2 (bad checksum)");
  EXPECT_EQ(simulator->CountCommand("AT+SBDWB=3"), 3u);

  simulator->ForceWriteCode(1, 3);
  EXPECT_EQ(ThrownText<SBDModem::ProtocolTimeout>([&] { modem->WriteMOBuffer("abc"); }),
            "SBDModem::SendMessageExpectString2TerminatedByStatus: received code 1 (SBD write "
            "timeout)");

  simulator->ForceWriteCode(2, 1); // a bad first try is repeated
  modem->WriteMOBuffer("abc");
  EXPECT_EQ(simulator->MOBuffer(), "abc");
}

TEST_F(SBDModemOnSimulator, ALateOKSatisfiesTheNextAttempt) {
  Start();
  simulator->SetAnswerDelay(std::chrono::milliseconds(450)); // past the 300 ms ack time-out
  modem->Ping();
  EXPECT_EQ(simulator->CountCommand("AT"), 2u);
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING, "SBDModem::AwaitToken: timeout while waiting for token"));
}

TEST_F(SBDModemOnSimulator, SilenceRaisesTimeoutOnTheLastTry) {
  Start();
  simulator->SetSilent(true);
  EXPECT_EQ(ThrownText<SBDModem::ProtocolTimeout>([&] { modem->Ping(); }),
            "SBDModem::AwaitToken: timeout while waiting for token");
  EXPECT_EQ(simulator->CountCommand("AT"), 3u);
}

TEST_F(SBDModemOnSimulator, NoTriesFailAtOnce) {
  settings.SetMaxTries(0);
  Start();
  EXPECT_EQ(ThrownText<SBDModem::ProtocolTimeout>([&] { modem->Ping(); }),
            "SBDModem::SendMessageWithStatusResponse: timeout in response to (ASCII) 'AT' after 0 "
            "attempts");
  EXPECT_TRUE(simulator->Commands().empty());
}

TEST_F(SBDModemOnSimulator, ErrorOnEveryTryIsAProtocolError) {
  Start();
  simulator->FailNext(3);
  EXPECT_EQ(ThrownText<SBDModem::ProtocolError>([&] { modem->ConfigureInterface(); }),
            "SBDModem::SendMessageWithStatusResponse: received error response (ERROR)");
  simulator->FailNext(2);
  modem->ConfigureInterface();
  EXPECT_FALSE(simulator->EchoOn());
}

TEST_F(SBDModemOnSimulator, ASessionWithPositionMovesTheMailboxes) {
  Start();
  modem->WriteMOBuffer("hello");
  simulator->QueueMT("world");
  const SBDModem::SessionStatusExtended status = modem->SessionExecute(false, 47.5, -122.25);
  EXPECT_EQ(simulator->CountCommand("AT+SBDIX=4730.000,-12215.000"), 1u);
  EXPECT_NO_THROW(status.ThrowError());
  EXPECT_TRUE(status.HaveMTMessage());
  EXPECT_EQ(status.mtMessageSize, 5u);
  EXPECT_EQ(simulator->DeliveredMO(), std::vector<std::string>{"hello"});
  EXPECT_EQ(modem->ReadMTBuffer(), "world");

  modem->ClearSBDBuffers(true, true);
  EXPECT_EQ(modem->ReadMTBuffer(), ""); // four zero bytes: an empty frame
  modem->SessionExecute(true);
  EXPECT_EQ(simulator->CountCommand("AT+SBDIXA"), 1u);
}

// A session the satellite takes its time over, given up by the owner: the wait ends at once,
// the command is not tried again, and nothing more is written.
TEST_F(SBDModemOnSimulator, AnAbandonedSessionEndsAtOnceAndNothingIsWrittenAfter) {
  settings.SetLongTransactionTimeoutMS(60000);
  Start();
  modem->WriteMOBuffer("hello");
  simulator->SetSessionDuration(std::chrono::minutes(5));
  std::thread owner([&] {
    WaitUntil([&] { return simulator->CountCommand("AT+SBDIX") == 1; });
    modem->Abandon();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ThrownText<SBDModem::Abandoned>([&] { modem->SessionExecute(false); }),
            "SBDModem: the exchange was abandoned by the modem's owner");
  owner.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  const std::size_t heard = simulator->Commands().size();
  EXPECT_THROW(modem->Ping(), SBDModem::Abandoned);
  EXPECT_EQ(simulator->Commands().size(), heard);
  EXPECT_EQ(simulator->CountCommand("AT+SBDIX"), 1u);
}

TEST_F(SBDModemOnSimulator, RingRegistrationErrorsRaiseByCode) {
  Start();
  simulator->SetRingRegistrationError(36);
  EXPECT_EQ(ThrownText<SBDModem::BusyTryLater>([&] { modem->RingIndicatorRegister(47.5, 8.25); }),
            "SBDModem::RingIndicatorRegister returned error code 36");
  EXPECT_THROW(modem->RingIndicatorDetach(), SBDModem::ActionFailed);
  simulator->SetRingRegistrationError(3);
  EXPECT_NO_THROW(modem->RingIndicatorDetach());
  simulator->SetRingRegistrationError(0);
  EXPECT_NO_THROW(modem->RingIndicatorRegister(47.5, 8.25));
}

TEST_F(SBDModemOnSimulator, UnsolicitedRingAndIndicatorFireTheirSignals) {
  Start();
  std::atomic<int> rings{0};
  std::atomic<int> lastValue{-1};
  const auto ring = modem->SubscribeRing([&](SBDModem &) { ++rings; });
  const auto indicator = modem->SubscribeIndicators(
      [&](SBDModem &, const SBDModem::IndicatorEventReport &report) { lastValue = report.value; });
  simulator->Send("\r\nSBDRING\r\n");
  simulator->Send("\r\n+CIEV:0,3\r\n");
  EXPECT_TRUE(WaitUntil([&] { return rings == 1 && lastValue == 3; }));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "SBDRING (no listener) >> HANDLED"));
}

TEST_F(SBDModemOnSimulator, AReplySplitAcrossTwoBurstsIsReadWhole) {
  Start();
  simulator->SetSplitReplies(true, std::chrono::milliseconds(150)); // well past the 25 ms gap
  EXPECT_EQ(modem->GetModel(), "IRIDIUM 9600 Family SBD Transceiver");
  EXPECT_EQ(modem->GetSerialNumber(), "300234010753370");
}

TEST_F(SBDModemOnSimulator, IdentityTimeAndSignal) {
  Start();
  EXPECT_EQ(modem->GetSIMCardNumber(), "8988169312002421306");
  EXPECT_EQ(modem->GetSignalStrength(true), 4u);
  EXPECT_EQ(modem->ReadSignalQuality(false), 4u);
  simulator->SetSystemTime(true, 0x12AB34CD);
  EXPECT_EQ(modem->RequestSystemTime(), 0x12AB34CDu);
  simulator->SetSystemTime(false);
  EXPECT_THROW(modem->RequestSystemTime(), SBDModem::ActionFailed);
  const auto revisions = modem->GetRevisions();
  ASSERT_EQ(revisions->size(), 3u);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "GetRevisions: 3 items { 1 \"Call Processor"));
  EXPECT_EQ(modem->GetNetworkRegistration().status, 1u);
  modem->SetIndicatorEventReporting(SBDModem::IndicatorEventReporting(false, false, false, false));
  EXPECT_EQ(simulator->CountCommand("AT+CIER=0,0,0"), 1u);
  modem->SetDTERate(SBDModem::DTERate(6, false));
  EXPECT_EQ(simulator->CountCommand("AT+IPR=6,0"), 1u);
  EXPECT_THROW(modem->GetSBDStatus(), std::logic_error);
}

} // namespace
} // namespace Brinewright::DialhostLib
