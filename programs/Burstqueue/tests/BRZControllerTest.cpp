#include "BRZController.h"

#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Burstqueue {
namespace {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Testing::RecordingLogger;
using Testing::TempDir;
using Testing::ThrownText;
using Testing::WaitUntil;

struct Disposition {
  unsigned priority;
  std::uint16_t senderID;
  unsigned senderTransaction;
  unsigned momsn;
  BRZController::SDSDisposition disposition;
  bool operator==(const Disposition &o) const {
    return priority == o.priority && senderID == o.senderID &&
           senderTransaction == o.senderTransaction && momsn == o.momsn &&
           disposition == o.disposition;
  }
};

std::ostream &operator<<(std::ostream &out, const Disposition &d) {
  return out << "{" << d.priority << ", 0x" << TarvoFramework::LowerHexText(d.senderID) << ", "
             << d.senderTransaction << ", " << d.momsn << ", " << d.disposition << "}";
}

ByteArray Bytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

// A session engine that cannot start.
class FailingCommunicator : public BRZCommunicator {
public:
  using BRZCommunicator::BRZCommunicator;
  void Initialize() override { throw std::runtime_error("no thread for you"); }
};

class ControllerWithFailingEngine : public BRZController {
public:
  using BRZController::BRZController;

protected:
  std::shared_ptr<BRZCommunicator> CreateCommunicator() override {
    return std::make_shared<FailingCommunicator>(communicatorSettings, logger);
  }
  BRZCommunicatorSettings communicatorSettings;
};

// The controller without a modem: the tests play the session engine by
// calling its handlers. A started engine waits out a long off time and never
// asks for data by itself, nor opens its line: a device that is there (a start
// on a line that cannot be opened fails), behind the name "no-modem".
class BRZControllerTest : public ::testing::Test {
protected:
  BRZControllerTest() {
    std::filesystem::create_symlink("/dev/null", dir.File("no-modem"));
    BRZCommunicatorSettings communicator;
    communicator.SetPowerOnVerb("true");
    communicator.SetPowerOffVerb("true");
    communicator.SetMinOffTimeMS(600000);
    DialhostLib::SBDModemSettings modem = communicator.GetSBDModemSettings();
    TarvoFramework::SerialPortSettings port = modem.GetSerialPortSettings();
    port.SetPortName(dir.File("no-modem").c_str());
    modem.SetSerialPortSettings(port);
    communicator.SetSBDModemSettings(modem);
    settings.SetCommunicatorSettings(communicator);
  }
  ~BRZControllerTest() override {
    if (controller)
      controller->Shutdown();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  template <class Controller = BRZController>
  void Make(const std::string &queueFile = "",
            TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort) {
    controller = std::make_unique<Controller>(settings, broker, logger, nullptr, nullptr, queueFile,
                                              openPort);
    connections.push_back(controller->SubscribePacketSendDisposition(
        [this](BRZController &, unsigned priority, std::uint16_t senderID, unsigned transaction,
               unsigned momsn, BRZController::SDSDisposition disposition) {
          std::lock_guard<std::mutex> guard(mutex);
          dispositions.push_back({priority, senderID, transaction, momsn, disposition});
        }));
    controller->Initialize();
  }

  void Enqueue(const std::string &message, std::uint16_t priority = 3,
               BRZControllerBase0::QueuePosition position = BRZControllerBase0::END,
               std::uint32_t ttl = 0, std::uint16_t sender = 0xFFFF,
               std::uint32_t transaction = 0xFFFFFFFF) {
    controller->EnqueueMessage(priority, Bytes(message), sender, transaction, position, ttl);
  }

  // What the controller gives a session engine that asks for data.
  std::pair<std::string, unsigned long> Offer(unsigned maxPacketSize = 340) {
    ByteArray data;
    unsigned long cookie = 0;
    unsigned interval = 0;
    controller->OnRequestData(engine, maxPacketSize, data, cookie, interval);
    return {std::string(data.begin(), data.end()), cookie};
  }

  // The messages in the order they are sent, each reported sent at once.
  std::vector<std::string> Drain() {
    std::vector<std::string> order;
    for (auto offered = Offer(); offered.second != 0; offered = Offer()) {
      order.push_back(offered.first);
      controller->OnSentPacket(engine, offered.second, 100 + order.size());
    }
    return order;
  }

  std::vector<Disposition> Dispositions() {
    std::lock_guard<std::mutex> guard(mutex);
    return dispositions;
  }

  TempDir dir;
  RecordingLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  BRZControllerSettings settings;
  BRZCommunicator engine{settings.GetCommunicatorSettings(), logger};
  std::unique_ptr<BRZController> controller;
  std::vector<TarvoFramework::SignalConnection> connections;
  std::mutex mutex;
  std::vector<Disposition> dispositions;
};

using Q = BRZControllerBase0::QueuePosition;

TEST_F(BRZControllerTest, MessagesLeaveByPriorityThenPlacement) {
  struct Queued {
    std::string message;
    std::uint16_t priority;
    Q position;
  };
  struct Case {
    const char *name;
    std::vector<Queued> queued;
    std::vector<std::string> order;
  };
  const Q END = BRZControllerBase0::END, FRONT = BRZControllerBase0::FRONT,
          LATEST = BRZControllerBase0::LATEST_FRONT;
  const std::vector<Case> cases = {
      {"higher priority first, FRONT first within it",
       {{"1", 1, END}, {"5e", 5, END}, {"5f", 5, FRONT}},
       {"5f", "5e", "1"}},
      {"LATEST_FRONT goes to the front",
       {{"X", 3, END}, {"Y", 3, END}, {"A", 3, LATEST}},
       {"A", "X", "Y"}},
      {"LATEST_FRONT moves back when the next arrives",
       {{"X", 3, END}, {"Y", 3, END}, {"A", 3, LATEST}, {"C", 3, END}},
       {"X", "Y", "A", "C"}},
      {"LATEST_FRONT alone stays first", {{"A", 3, LATEST}, {"C", 3, END}}, {"A", "C"}},
      {"two LATEST_FRONT", {{"A", 3, LATEST}, {"B", 3, LATEST}}, {"B", "A"}},
      {"two FRONT", {{"A", 3, FRONT}, {"B", 3, FRONT}}, {"B", "A"}},
      {"another priority leaves LATEST_FRONT in place",
       {{"A", 3, LATEST}, {"H", 4, END}, {"C", 3, FRONT}},
       {"H", "C", "A"}},
      {"an unknown code places like END",
       {{"A", 3, END}, {"B", 3, static_cast<Q>(5)}, {"C", 3, FRONT}},
       {"C", "A", "B"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    for (const Queued &q : c.queued)
      Enqueue(q.message, q.priority, q.position);
    EXPECT_EQ(Drain(), c.order);
    controller->Shutdown();
  }
}

TEST_F(BRZControllerTest, EverySentEntryIsReportedWithItsSenderAndMOMSN) {
  Make();
  Enqueue("a", 7, BRZControllerBase0::END, 0, 0x0A05, 17);
  Enqueue("b");
  const auto first = Offer();
  EXPECT_EQ(first, std::make_pair(std::string("a"), 1ul));
  EXPECT_EQ(Offer(), first) << "given again until reported sent";
  controller->OnSentPacket(engine, first.second, 42);
  EXPECT_EQ(Offer(), std::make_pair(std::string("b"), 2ul));
  EXPECT_EQ(Dispositions(),
            (std::vector<Disposition>{{7, 0x0A05, 17, 42, BRZController::SUCCESS}}));
  controller->OnSentPacket(engine, 99, 43);
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING,
                              "BRZController::OnSentPacket: no cookie found matching 99"));
  EXPECT_EQ(Dispositions().size(), 1u);
}

TEST_F(BRZControllerTest, TooLongExpiredAndEmptyEntriesAreDroppedWithMOMSNZero) {
  Make();
  Enqueue(std::string(341, 'L'), 3, BRZControllerBase0::END, 0, 1, 11);
  Enqueue(std::string(340, 'F'), 3, BRZControllerBase0::END, 0, 2, 12);
  Enqueue("late", 3, BRZControllerBase0::END, 1, 3, 13);
  Enqueue("", 3, BRZControllerBase0::END, 0, 4, 14);
  Enqueue("never", 3, BRZControllerBase0::END, 0, 5, 15); // a time-to-live of 0 never expires
  // Let the 1 ms time-to-live pass.
  const auto queued = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] { return std::chrono::steady_clock::now() - queued > std::chrono::milliseconds(3); }));

  EXPECT_EQ(Drain(), (std::vector<std::string>{std::string(340, 'F'), "never"}));
  EXPECT_EQ(Dispositions(), (std::vector<Disposition>{
                                {3, 1, 11, 0, BRZController::TOO_LONG},
                                {3, 3, 13, 0, BRZController::TIMEOUT},
                                {3, 2, 12, 101, BRZController::SUCCESS},
                                {3, 4, 14, 0, BRZController::ZERO_LENGTH},
                                {3, 5, 15, 102, BRZController::SUCCESS},
                            }));
  EXPECT_TRUE(logger.Contains(
      Logger::LT_WARNING, "ValidateQueueContent: cookie 1 with 341 bytes exceeds 340 byte limit"));
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING,
                              "ValidateQueueContent: cookie 3 with 4 bytes timed out (TTL=1)"));
}

TEST_F(BRZControllerTest, PackingStopsAtTheFirstEntryThatDoesNotFit) {
  struct Case {
    std::vector<std::size_t> lengths;
    std::size_t packed;
  };
  settings.SetConcatenateSentPackets(true);
  for (const Case &c : std::vector<Case>{{{200, 150, 100}, 200}, {{200, 140}, 340}}) {
    SCOPED_TRACE(c.packed);
    Make();
    for (std::size_t length : c.lengths)
      Enqueue(std::string(length, 'x'));
    const auto offered = Offer(340);
    EXPECT_EQ(offered.first.size(), c.packed);
    // The buffer's cookie is drawn after those of its entries.
    EXPECT_EQ(offered.second, c.lengths.size() + 1);
    controller->Shutdown();
  }
}

TEST_F(BRZControllerTest, APackedBufferIsSentAsOneAndReportedPerEntryInOrder) {
  settings.SetConcatenateSentPackets(true);
  Make();
  Enqueue("ab", 3, BRZControllerBase0::END, 0, 1, 21);
  Enqueue("cd", 3, BRZControllerBase0::END, 0, 2, 22);
  Enqueue("ef", 3, BRZControllerBase0::END, 0, 3, 23);
  const auto packed = Offer();
  EXPECT_EQ(packed, std::make_pair(std::string("abcdef"), 4ul));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "PackNextMessageBuffer exiting with 6 bytes in the "
                                               "buffer and cookie=4: cookie 1 size 2, cookie 2 "
                                               "size 2, cookie 3 size 2"));
  controller->OnSentPacket(engine, packed.second, 77);
  EXPECT_EQ(Dispositions(), (std::vector<Disposition>{{3, 1, 21, 77, BRZController::SUCCESS},
                                                      {3, 2, 22, 77, BRZController::SUCCESS},
                                                      {3, 3, 23, 77, BRZController::SUCCESS}}));
  EXPECT_EQ(Offer().second, 0u);
}

TEST_F(BRZControllerTest, APackedBufferIsOfferedAgainAfterStopAndStart) {
  settings.SetConcatenateSentPackets(true);
  Make();
  controller->Start();
  ASSERT_TRUE(controller->HasCommunicator());
  Enqueue("low1", 1);
  Enqueue("low2", 1);
  const auto packed = Offer();
  EXPECT_EQ(packed.first, "low1low2");
  controller->Stop();
  EXPECT_FALSE(controller->HasCommunicator());
  Enqueue("high", 9);
  controller->Start();
  EXPECT_EQ(Offer(), packed);
  controller->OnSentPacket(engine, packed.second, 5);
  EXPECT_EQ(Offer().first, "high");
}

TEST_F(BRZControllerTest, TheQueueFileKeepsThePackedBufferAndTheQueueAcrossARestart) {
  settings.SetConcatenateSentPackets(true);
  const std::string queueFile = dir.File("queue.xml");
  Make(queueFile);
  Enqueue("ab", 3, BRZControllerBase0::END, 0, 1, 21);
  Enqueue("cd", 3, BRZControllerBase0::END, 0, 2, 22);
  EXPECT_EQ(Offer(5).first, "abcd"); // packed: 4 of 5 bytes
  Enqueue("late", 2, BRZControllerBase0::END, 0, 3, 23);
  Enqueue("first", 7, BRZControllerBase0::LATEST_FRONT, 0, 4, 24);
  Enqueue("again", 7, BRZControllerBase0::END, 0, 5, 25);
  controller->Shutdown();
  EXPECT_TRUE(Dispositions().empty());
  // The file is the senders' alone.
  EXPECT_EQ(std::filesystem::status(queueFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The restarted controller: the packed buffer first, then the queue in its order, each sent
  // and reported once.
  settings.SetConcatenateSentPackets(false);
  Make(queueFile);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "BRZController: 3 queued and 2 packed messages "
                                               "read from " +
                                                   queueFile));
  EXPECT_EQ(Drain(), (std::vector<std::string>{"abcd", "first", "again", "late"}));
  std::vector<std::uint16_t> senders;
  for (const Disposition &d : Dispositions())
    senders.push_back(d.senderID);
  EXPECT_EQ(senders, (std::vector<std::uint16_t>{1, 2, 4, 5, 3}));
  controller->Shutdown();
  Make(queueFile);
  EXPECT_EQ(Offer().second, 0u);
}

TEST_F(BRZControllerTest, AnUnreadableQueueFileIsKeptAsideAndTheQueueStartsEmpty) {
  const std::string queueFile = dir.File("queue.xml");
  dir.Write("queue.xml", "not a queue");
  Make(queueFile);
  EXPECT_EQ(Offer().second, 0u);
  std::ifstream aside(dir.File("queue.xml.unreadable").c_str());
  std::string kept;
  std::getline(aside, kept);
  EXPECT_EQ(kept, "not a queue");
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "the queue file " + queueFile + " cannot be read"));
}

TEST_F(BRZControllerTest, QueuingWithoutAnEngineKeepsTheEntry) {
  Make();
  Enqueue("wait");
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING, "BRZController::EnqueueMessage: no communicator"));
  controller->RequestMailboxCheck();
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING, "BRZController::RequestMailboxCheck: no communicator"));
  controller->Start();
  controller->Start(); // a running engine stays
  EXPECT_TRUE(controller->HasCommunicator());
  EXPECT_EQ(Drain(), std::vector<std::string>{"wait"});
}

TEST_F(BRZControllerTest, AStartOnALineThatCannotBeOpenedFailsAndStartsNoEngine) {
  std::filesystem::remove(dir.File("no-modem"));
  Make();
  Enqueue("wait");
  EXPECT_EQ(ThrownText([&] { controller->Start(); }),
            "the line " + dir.File("no-modem") + " cannot be opened (No such file or directory)");
  EXPECT_FALSE(controller->HasCommunicator());
  // Once the device is there, a start works and the entry is still queued.
  std::filesystem::create_symlink("/dev/null", dir.File("no-modem"));
  controller->Start();
  EXPECT_TRUE(controller->HasCommunicator());
  EXPECT_EQ(Drain(), std::vector<std::string>{"wait"});
}

TEST_F(BRZControllerTest, NothingButShutdownWorksBeforeInitialize) {
  controller = std::make_unique<BRZController>(settings, broker, logger, nullptr, nullptr);
  EXPECT_EQ(ThrownText([&] { controller->Stop(); }), "Not initialized");
  EXPECT_EQ(ThrownText([&] { controller->Start(); }), "Not initialized");
  EXPECT_EQ(ThrownText([&] { controller->RequestMailboxCheck(); }), "Not initialized");
  EXPECT_EQ(ThrownText([&] { Enqueue("x"); }), "Not initialized");
  EXPECT_NO_THROW(controller->Shutdown());
  controller->Initialize();
  EXPECT_NO_THROW(controller->Initialize()); // a second call does nothing
  EXPECT_NO_THROW(Enqueue("x"));
}

TEST_F(BRZControllerTest, AnEngineThatCannotStartIsLoggedAndTheQueueWaits) {
  settings.SetAutoStart(true);
  Make<ControllerWithFailingEngine>();
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "the session engine could not be started: "));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "no thread for you"));
  EXPECT_FALSE(controller->HasCommunicator());
  Enqueue("kept");
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING, "BRZController::EnqueueMessage: no communicator"));
  EXPECT_EQ(Drain(), std::vector<std::string>{"kept"});
}

TEST_F(BRZControllerTest, ReceivedPacketsAndStatisticsPassUnchanged) {
  Make();
  std::vector<std::pair<std::string, unsigned>> received;
  std::vector<BRZCommunicator::Statistics> statistics;
  connections.push_back(controller->SubscribePacketReceived(
      [&](BRZController &, const ByteArray &data, unsigned mtmsn) {
        received.emplace_back(std::string(data.begin(), data.end()), mtmsn);
      }));
  connections.push_back(controller->SubscribeChannelStats(
      [&](BRZController &, const BRZCommunicator::Statistics &s) { statistics.push_back(s); }));
  controller->OnReceivedPacket(engine, Bytes(std::string("a\0b", 3)), 9);
  BRZCommunicator::Statistics record;
  record.model = "9602";
  record.numSent = 4;
  controller->OnStatistics(engine, record);
  EXPECT_EQ(received, (std::vector<std::pair<std::string, unsigned>>{{std::string("a\0b", 3), 9}}));
  ASSERT_EQ(statistics.size(), 1u);
  EXPECT_EQ(statistics.front(), record);
  EXPECT_TRUE(
      logger.Contains(Logger::LT_DEBUG, "BRZController::OnRecievedPacket: MTMSN=9 packetData="));
}

// The modem's side of the short-burst-data dialogue: each command gets its lines and OK; the
// upload that follows READY is acknowledged with code 0.
class ScriptedSBDModem {
public:
  std::string Answer(const std::string &written) {
    if (uploading) {
      uploading = false;
      return Framed("0") + Framed("OK");
    }
    const std::string command = written.substr(0, written.find('\r'));
    if (command.empty())
      return ""; // the wake-up train
    if (command.rfind("AT+SBDWB=", 0) == 0) {
      uploading = true;
      return Framed("READY");
    }
    static const std::map<std::string, std::string> lines = {
        {"AT+CIER?", "+CIER:0,0,0,0"},  {"AT+CGMM", "IRIDIUM 9600 Family SBD Transceiver"},
        {"AT+CGSN", "300234010753371"}, {"AT-MSSTM", "-MSSTM: 0a1b2c3d"},
        {"AT+CSQF", "+CSQF:4"},         {"AT+SBDIX", "+SBDIX: 0, 42, 0, 0, 0, 0"}};
    const auto found = lines.find(command);
    return (found == lines.end() ? std::string() : Framed(found->second)) + Framed("OK");
  }

private:
  static std::string Framed(const std::string &line) { return "\r\n" + line + "\r\n"; }
  bool uploading = false; // on the engine's thread only
};

// The controller with its real session engine, on a modem line in memory.
class BRZControllerOnMemoryModem : public BRZControllerTest {
protected:
  BRZControllerOnMemoryModem() {
    BRZCommunicatorSettings communicator = settings.GetCommunicatorSettings();
    communicator.SetMinOffTimeMS(10);
    communicator.SetModemPowerOnDelayMS(0);
    settings.SetCommunicatorSettings(communicator);
    port->Respond([this](const std::string &written) { return modem.Answer(written); });
  }
  // Before the modem script goes: the engine's thread writes until then.
  ~BRZControllerOnMemoryModem() override {
    if (controller)
      controller->Shutdown();
  }

  // Hands out the one line, recording the name the settings give.
  TarvoFramework::SerialPortFactory Factory() {
    return [this](const TarvoFramework::SerialPortSettings &portSettings, Logger &) {
      std::lock_guard<std::mutex> guard(mutex);
      openedNames.push_back(portSettings.GetPortName());
      return port;
    };
  }

  ScriptedSBDModem modem;
  boost::shared_ptr<Brinewright::Testing::MemorySerialPort> port =
      boost::make_shared<Brinewright::Testing::MemorySerialPort>();
  std::vector<std::string> openedNames;
};

TEST_F(BRZControllerOnMemoryModem, AQueuedMessageGoesUpInOneSessionAndIsReportedSent) {
  Make("", Factory());
  Enqueue("hello", 5, BRZControllerBase0::END, 0, 0x0A05, 17);
  controller->Start();
  ASSERT_TRUE(WaitUntil([this] { return !Dispositions().empty(); }, std::chrono::seconds(60)))
      << port->Written();
  EXPECT_EQ(Dispositions(),
            (std::vector<Disposition>{{5, 0x0A05, 17, 42, BRZController::SUCCESS}}));
  // The upload: the message and its 16-bit sum, big-endian.
  const unsigned sum = 'h' + 'e' + 'l' + 'l' + 'o';
  const std::string upload =
      std::string("hello") + static_cast<char>(sum >> 8) + static_cast<char>(sum & 0xFF) + "\r";
  const std::string written = port->Written();
  const std::size_t command = written.find("AT+SBDWB=5\r");
  ASSERT_NE(command, std::string::npos) << written;
  EXPECT_EQ(written.compare(command + 11, upload.size(), upload), 0) << written;
  EXPECT_LT(written.find("AT+SBDWB=5\r"), written.find("AT+SBDIX\r"));
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_FALSE(openedNames.empty());
  EXPECT_EQ(openedNames.front(), dir.File("no-modem"));
}

} // namespace
} // namespace Brinewright::Burstqueue
