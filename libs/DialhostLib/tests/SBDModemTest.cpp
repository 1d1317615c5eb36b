#include "DialhostLib/SBDModem.h"

#include "SBDModemSimulator.h"

#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/MemorySerialPort.h"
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

// A modem behind a USB adapter: its replies come in transfers of 15 bytes with the line quiet
// between them for longer than the listener's gap. A binary frame and each line of a reply are
// read whole.
TEST_F(SBDModemOnSimulator, RepliesInAnAdaptersTransfersAreReadWhole) {
  settings.SetAckTimeoutMS(5000); // a reply now takes several transfers
  Start();
  simulator->SetTransfers(15, std::chrono::milliseconds(60)); // well past the 25 ms gap
  std::string message = "\r\nOK\r\n";
  for (unsigned i = 0; i < 100; ++i)
    message += static_cast<char>(i * 7);
  simulator->QueueMT(message);
  EXPECT_TRUE(modem->SessionExecute(false).HaveMTMessage());
  EXPECT_EQ(modem->ReadMTBuffer(), message);
  EXPECT_EQ(modem->GetModel(), "IRIDIUM 9600 Family SBD Transceiver");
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

// The modem's receive path on its own, fed block by block as its listener delivers them; what
// it made of them is in its log: each token it took, and each echo it dropped, in order.
std::vector<std::string> ReceivedTokensOfFeed(const Testing::FramerFeed &feed) {
  RecordingLogger logger;
  SBDModemSettings settings;
  SBDModem modem(logger, settings);
  Testing::MemorySerialPort port;
  TarvoFramework::SerialListener listener(port, settings.GetSerialListenerSettings());
  Testing::PlayFeed(
      feed,
      [&](const std::string &read) {
        modem.OnSerialReceive(listener, TarvoFramework::ByteArray(read.data(), read.size()));
      },
      [&](bool midRecord) { modem.OnSerialCut(listener, midRecord); });
  std::vector<std::string> tokens;
  for (const std::string &line : logger.Lines(Logger::LT_DEBUG))
    if (line.rfind("Received ", 0) == 0 || line.rfind("Ignoring echoed data: ", 0) == 0)
      tokens.push_back(line);
  return tokens;
}

std::vector<std::string> ReceivedTokens(const std::vector<std::string> &reads) {
  return ReceivedTokensOfFeed(Testing::FramerFeed{"reads", reads});
}

// The listener's empty block tells of a quiet as long as its gap: the quiet between the
// transfers of a USB adapter, or after each line the modem writes. It ends no reply: a binary
// frame, an echo and the lines of a reply come out whole however the blocks fall.
TEST(SBDModemReceive, TheListenersQuietEndsNoReply) {
  std::string data = std::string("\r\nOK\r\n\0\x01", 8);
  for (unsigned i = 0; i < 30; ++i)
    data += static_cast<char>(i * 7);
  const unsigned sum = SBDReplyTokenizer::Checksum(data);
  const std::string frame = std::string(1, '\0') + static_cast<char>(data.size()) + data +
                            static_cast<char>(sum >> 8) + static_cast<char>(sum & 0xFF);
  const std::vector<std::string> messages = {"AT+SBDRB\r", frame + "\r\nOK\r\n", "AT+SBDIX\r",
                                             "\r\n+SBDIX: 0, 1, 1, 2, 38, 0\r\n\r\nOK\r\n",
                                             "\r\nSBDRING\r\n"};
  std::string whole;
  for (const std::string &message : messages)
    whole += message;
  const std::vector<std::string> expected = ReceivedTokens({whole});
  ASSERT_EQ(
      expected,
      (std::vector<std::string>{
          "Ignoring echoed data: AT+SBDRB", "Received binary packet of 38 bytes (no listener)",
          "Received ASCII packet of 2 bytes OK (no listener)", "Ignoring echoed data: AT+SBDIX",
          "Received ASCII packet of 25 bytes +SBDIX: 0, 1, 1, 2, 38, 0 (no listener)",
          "Received ASCII packet of 2 bytes OK (no listener)",
          "Received ASCII packet of 7 bytes SBDRING (no listener) >> HANDLED/RETURNED"}));
  std::vector<Testing::FramerFeed> feeds =
      Testing::FramerFeedsWithPauses(messages, "\xff\xfe\x80\xff");
  feeds.push_back(Testing::RecordPerTransferFeed(messages, "\n"));
  feeds.push_back(Testing::AdapterTransferFeed(messages));
  for (const Testing::FramerFeed &feed : feeds)
    EXPECT_EQ(ReceivedTokens(feed.reads), expected) << feed.name;
}

// A reply line the line cuts short (gone and back, or opened in its middle) gives no token, and
// every other token is whole, however the reads fall. A line has no start mark: one cut by the
// next reply's line end is a token of its own, which no framer can see.
TEST(SBDModemReceive, ACutReplyLineGivesNoToken) {
  const std::vector<std::string> messages = {"AT+SBDIX\r", "\r\n+SBDIX: 0, 1, 1, 2, 38, 0\r\n",
                                             "\r\nOK\r\n", "\r\nSBDRING\r\n"};
  const std::string reply = "Received ASCII packet of 25 bytes +SBDIX: 0, 1, 1, 2, 38, 0";
  const std::vector<std::string> expected = ReceivedTokens(Testing::AllBut(messages, 1));
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_EQ(ReceivedTokens(messages)[1].rfind(reply, 0), 0u);
  for (std::size_t cutAt : {std::size_t(3), std::size_t(12), messages[1].size() - 3}) {
    for (const Testing::FramerFeed &feed : Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      const std::vector<std::string> tokens = ReceivedTokensOfFeed(feed);
      if (feed.name.rfind("CutNextRecordBegins", 0) != 0) {
        EXPECT_EQ(tokens, expected);
        continue;
      }
      std::string stream;
      for (const std::string &read : feed.reads)
        stream += read;
      EXPECT_EQ(tokens, ReceivedTokens({stream}));
      EXPECT_EQ(tokens.back(), expected.back());
      for (const std::string &token : tokens)
        EXPECT_EQ(token.rfind(reply, 0), std::string::npos) << token;
    }
  }
}

// A frame start that never completes (line noise) holds what follows it until the line has been
// quiet for longer than any pause inside a reply: the bytes after that quiet find them read as
// lines.
TEST(SBDModemReceive, AQuietPastAnyPauseEndsAFrameStartThatNeverCompleted) {
  RecordingLogger logger;
  SBDModemSettings settings;
  SBDModem modem(logger, settings);
  Testing::MemorySerialPort port;
  TarvoFramework::SerialListener listener(port, settings.GetSerialListenerSettings());
  const auto deliver = [&](const std::string &bytes) {
    modem.OnSerialReceive(listener, TarvoFramework::ByteArray(bytes.data(), bytes.size()));
  };
  deliver("\x01\x02OK\r\n"); // 01 02 reads as the length of a frame of 258 bytes
  deliver("");
  EXPECT_FALSE(logger.Contains(Logger::LT_DEBUG, "Received ASCII packet of 2 bytes OK"));
  std::this_thread::sleep_for(SBDReplyTokenizer::EndOfBurstQuiet + std::chrono::milliseconds(50));
  deliver("\r\nSBDRING\r\n");
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING, "Ignoring some received data before token: 0102"));
  EXPECT_TRUE(
      logger.Contains(Logger::LT_DEBUG, "Received ASCII packet of 2 bytes OK (no listener)"));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "SBDRING (no listener) >> HANDLED"));
}

} // namespace
} // namespace Brinewright::DialhostLib
