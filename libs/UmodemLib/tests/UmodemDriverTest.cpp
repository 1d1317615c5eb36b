#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemSettings.h"

#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::UmodemLib;
using Millis = std::chrono::milliseconds;

namespace {

std::string Wire(const std::string &payload) {
  NMEASentence sentence(NMEASentence::Parametric);
  sentence.SetPayloadText(payload);
  return sentence.GetFullText();
}

NMEASentence Command(const std::string &payload) {
  NMEASentence sentence(NMEASentence::Parametric);
  sentence.SetPayloadText(payload);
  return sentence;
}

std::size_t Count(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Keeps the text of every sentence a driver reports, " invalid" after one that is not valid.
class SentenceLog {
public:
  explicit SentenceLog(Umodem &driver)
      : connection(driver.SubscribeSentences([this](Umodem &, double, const NMEASentence &s) {
          std::lock_guard<std::mutex> lock(mutex);
          received.push_back(s.GetFullText() + (s.IsValid() ? "" : " invalid"));
          arrived.notify_all();
        })) {}

  // The sentences so far once there is one; none when five seconds pass without.
  std::vector<std::string> First() { return AtLeast(1); }
  // The sentences so far once there are count; fewer when five seconds pass without.
  std::vector<std::string> AtLeast(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() >= count; });
    return received;
  }

private:
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> received;
  Umodem::Connection connection; // last: disconnected first
};

class UmodemDriverTest : public ::testing::Test {
protected:
  UmodemDriverTest() {
    TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
    port.SetPortName(modem.DevicePath().c_str());
    port.SetBaudRate(TarvoFramework::ISerialPort::BR_9600);
    settings.SetSerialPortSettings(port);
    // Upper bounds for the peer's answers that a loaded machine keeps; the cases of silence
    // wait them out.
    settings.SetAckTimeoutMS(2000);
    settings.SetTimeoutMS(2000);
    settings.SetMaxTries(1);
    // What a modem with unit ID 7 answers while the driver opens it.
    modem.Answer(Wire("CCCFQ,SRC"), Wire("CACFG,SRC,7"));
    for (const char *name : {"TXF", "TXP", "XST"})
      modem.Answer(Wire(std::string("CCCFG,") + name + ",1"),
                   Wire(std::string("CACFG,") + name + ",1"));
  }

  void Open() {
    driver = std::make_unique<Umodem>(logger, settings);
    driver->Initialize();
    modem.Take();
  }

  Testing::PtyInstrument modem;
  // With the budget, as the program's log has it.
  Testing::RecordingLogger logger{Testing::RecordingLogger::Budget::Applied};
  UmodemSettings settings;
  std::unique_ptr<Umodem> driver;
};

} // namespace

TEST_F(UmodemDriverTest, InitializeReadsTheUnitIDAndSetsTheStatisticsParameters) {
  Open();
  EXPECT_TRUE(driver->IsInitialized());
  EXPECT_EQ(7u, driver->GetSourceID(true));
  const std::string sent = modem.Transcript();
  EXPECT_NE(std::string::npos, sent.find(Wire("CCCFG,XST,1")));
  EXPECT_EQ(std::string::npos, sent.find("BR1"));
  EXPECT_THROW(driver->Initialize(), std::runtime_error);
  EXPECT_TRUE(driver->IsInitialized());
  driver->Shutdown();
  driver->Shutdown();
  EXPECT_FALSE(driver->IsInitialized());
  EXPECT_THROW(driver->SendSentence(Command("CCTST")), std::runtime_error);
}

TEST_F(UmodemDriverTest, ASilentModemFailsAtEveryRate) {
  modem.SetSilent(true);
  settings.SetAckTimeoutMS(50);
  Umodem silent(logger, settings);
  try {
    silent.Initialize();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Umodem::VerifyComms: failed to communicate with modem during initialize",
                 e.what());
  }
  EXPECT_FALSE(silent.IsInitialized());
  // The configured rate and the seven other rates the modem knows, one query each.
  EXPECT_EQ(8u, Count(modem.Transcript(), Wire("CCCFQ,SRC")));
}

// A line that another program reads is told as such, naming the line and its holder, at the
// first rate: no other rate is tried, and no query reaches the modem.
TEST_F(UmodemDriverTest, AHeldLineIsToldAsItselfAtTheFirstRate) {
  const boost::shared_ptr<TarvoFramework::ISerialPort> holder =
      settings.GetSerialPortSettings().CreatePort(logger);
  unsigned opens = 0;
  Umodem second(
      logger, settings,
      [&opens](const TarvoFramework::SerialPortSettings &port, TarvoFramework::Logger &log) {
        ++opens;
        return TarvoFramework::OpenSerialPort(port, log);
      });
  const std::string held =
      "the line " + modem.DevicePath() + " is held by process " + std::to_string(::getpid()) + " (";
  try {
    second.Initialize();
    FAIL() << "no exception";
  } catch (const std::exception &e) {
    EXPECT_TRUE(dynamic_cast<const TarvoFramework::ISerialPort::LineHeld *>(&e)) << e.what();
    EXPECT_NE(std::string::npos, std::string(e.what()).find(held)) << e.what();
  }
  EXPECT_FALSE(second.IsInitialized());
  EXPECT_EQ(1u, opens);
  EXPECT_EQ(0u, Count(modem.Transcript(), Wire("CCCFQ,SRC")));

  // Once the holder lets go, the line is the driver's.
  holder->Close(false);
  EXPECT_NO_THROW(second.Initialize());
  EXPECT_TRUE(second.IsInitialized());
  second.Shutdown();
}

// A modem left at 9600 while 115200 is configured is found at 9600, moved with "BR1" and
// opened again at 115200.
TEST_F(UmodemDriverTest, AModemAtAnotherRateIsMovedToTheConfiguredOne) {
  TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
  port.SetBaudRate(TarvoFramework::ISerialPort::BR_115200);
  settings.SetSerialPortSettings(port);
  modem.SetAnswerSpeed(B9600);
  modem.Answer(Wire("CCCFG,BR1,6"), Wire("CACFG,BR1,6"));
  std::thread modemSwitch([this] {
    // The SRC query and BR1 are answered at 9600; then the modem listens at 115200.
    if (!modem.Expect(Wire("CCCFG,BR1,6"), std::chrono::seconds(20)))
      return;
    Testing::WaitUntil([this] { return modem.AnswerCount() >= 2; }, std::chrono::seconds(20));
    modem.SetAnswerSpeed(B115200);
  });
  driver = std::make_unique<Umodem>(logger, settings);
  EXPECT_NO_THROW(driver->Initialize());
  modemSwitch.join();
  EXPECT_TRUE(driver->IsInitialized());
  EXPECT_EQ(7u, driver->GetSourceID(true));
  const std::string sent = modem.Transcript();
  const std::size_t br1 = sent.find(Wire("CCCFG,BR1,6"));
  ASSERT_NE(std::string::npos, br1);
  EXPECT_NE(std::string::npos, sent.find(Wire("CCCFQ,SRC"), br1));
}

TEST_F(UmodemDriverTest, AConfiguredRateTheModemCannotTakeFails) {
  TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
  port.SetBaudRate(TarvoFramework::ISerialPort::BR_1200);
  settings.SetSerialPortSettings(port);
  modem.SetAnswerSpeed(B9600);
  Umodem elsewhere(logger, settings);
  try {
    elsewhere.Initialize();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Umodem::VerifyComms: configured baud rate is not supported by modem", e.what());
  }
  EXPECT_FALSE(elsewhere.IsInitialized());
}

TEST_F(UmodemDriverTest, SendExpectCases) {
  struct Case {
    const char *name;
    std::string echo, result;
    std::vector<std::string> replies;
    std::string returned; // address of the reply, or the failure text
    bool fails;
  } cases[] = {
      {"echo only", "CATST", "", {"CATST,1"}, "CATST", false},
      {"result only", "", "CARES", {"CARES,9"}, "CARES", false},
      {"both", "CATST", "CARES", {"CATST,1", "CARES,9"}, "CARES", false},
      {"result before echo", "CATST", "CARES", {"CARES,9", "CATST,1"}, "CARES", false},
      {"echo mismatch",
       "CATST",
       "CARES",
       {"CATST,2"},
       "Umodem::SendExpect0: echo of CCTST received, but parameters did not match\n",
       true},
      {"error message mid-wait",
       "CATST",
       "CARES",
       {"CATST,1", "CAERR,t,CCL,4,late", "CARES,9"},
       "Umodem::SendExpect0: timeout while waiting for result term (CARES)",
       true},
      {"silence",
       "CATST",
       "",
       {},
       "Umodem::SendExpect0: timeout while waiting for echo term (CATST)",
       true},
  };
  Open();
  for (const Case &c : cases) {
    std::string replies;
    for (const std::string &reply : c.replies)
      replies += Wire(reply);
    modem.Answer(Wire("CCTST,1"), replies);
    const Umodem::Odometers before = driver->GetOdometers(false);
    try {
      const auto reply = driver->SendExpect(Command("CCTST,1"), c.echo, c.result);
      EXPECT_FALSE(c.fails) << c.name;
      ASSERT_TRUE(reply) << c.name;
      EXPECT_EQ(c.returned, reply->GetAddress()) << c.name;
    } catch (const std::runtime_error &e) {
      EXPECT_TRUE(c.fails) << c.name << ": " << e.what();
      EXPECT_EQ(c.returned, e.what()) << c.name;
    }
    const Umodem::Odometers counted = driver->GetOdometers(false) - before;
    EXPECT_EQ(1, counted.commandsSent) << c.name;
    // A result that was not awaited counts as received.
    EXPECT_EQ(c.fails && !c.result.empty() ? 0 : 1, counted.commandsWithResult) << c.name;
  }
  // Nothing awaited: written once, nothing returned.
  EXPECT_FALSE(driver->SendExpect(Command("CCTST,1"), "", ""));
}

TEST_F(UmodemDriverTest, TriesAreCountedAndLogged) {
  Open();
  for (unsigned maxTries : {0u, 3u}) {
    modem.Take();
    const std::string before = modem.Transcript();
    EXPECT_THROW(driver->SendExpect(Command("CCTST,1"), "CATST", "", 50, 50, maxTries),
                 std::runtime_error);
    const std::string sent = modem.Transcript().substr(before.size());
    EXPECT_EQ(std::max(1u, maxTries), Count(sent, Wire("CCTST,1"))) << maxTries;
  }
  const auto info = logger.Lines();
  std::vector<std::string> retries;
  for (const auto &line : info)
    if (line.second.find("Retrying sentence try ") == 0)
      retries.push_back(line.second);
  EXPECT_EQ((std::vector<std::string>{"Retrying sentence try 2/3", "Retrying sentence try 3/3"}),
            retries);
  const Umodem::Odometers odometers = driver->GetOdometers(true);
  EXPECT_EQ(2, odometers.commandsRetried);
  EXPECT_EQ(0, driver->GetOdometers(false).commandsSent);
}

TEST_F(UmodemDriverTest, ASentenceInThreePiecesArrivesWhole) {
  Open();
  SentenceLog sentences(*driver);
  const std::string whole = Wire("CARXD,1,2,0,1,41424344454647");
  modem.SendSplit(whole, whole.size() / 3 + 1, Millis(100));
  EXPECT_EQ(std::vector<std::string>{whole.substr(0, whole.size() - 2)}, sentences.First());
}

// The modem's sentences arrive the same however the line delivers them: a byte at a time, many
// in one read, without a pause, with line noise and a stray sentence start between them, or
// with the line going quiet inside each, after each or after every 15 bytes as behind a USB
// adapter (longer than the listener's gap, counted in tenths of a second).
TEST_F(UmodemDriverTest, SentencesAreTheSameWhateverTheReads) {
  Open();
  const std::vector<std::string> messages = {Wire("CADBG,one"), Wire("CARXD,1,2,0,1,4142"),
                                             Wire("CADBG,three")};
  std::vector<std::string> expected;
  for (const std::string &message : messages)
    expected.push_back(message.substr(0, message.size() - 2));
  const Millis quiet(250);
  std::vector<Testing::FramerFeed> feeds =
      Testing::FramerFeedsWithPauses(messages, "\x7F\x11~noise\r\n$CA", 7, 10);
  // A sentence per transfer, the CR and LF of its end apart; a USB adapter's 15-byte transfers.
  feeds.push_back(Testing::RecordPerTransferFeed(messages, "\r"));
  feeds.push_back(Testing::AdapterTransferFeed(messages));
  for (const auto &feed : feeds) {
    SentenceLog sentences(*driver);
    for (const std::string &read : feed.reads) {
      if (read.empty())
        std::this_thread::sleep_for(quiet); // the pause itself, as SendSplit makes
      else
        modem.Send(read);
    }
    EXPECT_EQ(sentences.AtLeast(expected.size()), expected) << feed.name;
  }
}

TEST_F(UmodemDriverTest, AnEndlessSentenceIsDroppedAndLogged) {
  Open();
  SentenceLog sentences(*driver);
  modem.Send("$CADBG," + std::string(Umodem::MaxPendingText + 100, 'A'));
  const std::string next = Wire("CADBG,next");
  modem.Send(next);
  EXPECT_EQ(std::vector<std::string>{next.substr(0, next.size() - 2)}, sentences.First());
  bool logged = false;
  for (const auto &line : logger.Lines())
    logged = logged || line.second.find("bytes of a sentence without end") != std::string::npos;
  EXPECT_TRUE(logged);
}

// A modem that floods with valid sentences costs the log at most its budget in bytes: every
// sentence is handled, and every line is logged or in the count of those left out.
TEST_F(UmodemDriverTest, AFloodOfSentencesCostsTheLogItsBudget) {
  const auto start = std::chrono::steady_clock::now();
  Open();
  SentenceLog sentences(*driver);
  const std::size_t flood = 5000;
  std::string bytes;
  for (std::size_t i = 0; i < flood; ++i)
    bytes += Wire("CADBG,flood " + std::to_string(i));
  // One sentence after the flood, of a kind that is not decoded: once it is reported, the
  // flood's last one is handled.
  modem.Send(bytes + Wire("CAXYZ,end"));
  ASSERT_EQ(sentences.AtLeast(flood + 1).size(), flood + 1);
  // The logger's budget was full at its making, before the start.
  const auto elapsed = std::chrono::steady_clock::now() - start + std::chrono::seconds(1);
  logger.EndEpisodes(); // what a stop writes
  EXPECT_LE(logger.LoggedBytes(), TarvoFramework::LogBudget::MostBytes(elapsed));
  std::size_t logged = 0;
  for (const char *text : {"Received valid sentence at ", "Received debug message at "})
    logged += logger.Count(text);
  // Each flooding sentence writes one line of each kind.
  EXPECT_GE(logged + logger.LeftOut().first, 2 * flood + 1);
  EXPECT_LT(logged, 2 * flood);
}

TEST_F(UmodemDriverTest, AThrowingSlotDoesNotStopTheOthers) {
  Open();
  std::mutex mutex;
  std::condition_variable arrived;
  int calls = 0;
  const std::string fault = "slot fault";
  const auto thrower = driver->SubscribeSentences(
      [&fault](Umodem &, double, const NMEASentence &) { throw std::runtime_error(fault); });
  const auto counter = driver->SubscribeSentences([&](Umodem &, double, const NMEASentence &) {
    std::lock_guard<std::mutex> lock(mutex);
    ++calls;
    arrived.notify_all();
  });
  modem.Send(Wire("CADBG,one") + Wire("CADBG,two"));
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return calls == 2; }));
  bool logged = false;
  for (const auto &line : logger.Lines())
    logged = logged || line.second.find("slot fault") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(UmodemDriverTest, NVRAMParameters) {
  Open();
  modem.Answer(Wire("CCCFQ,TXP"), Wire("CACFG,TXP,3"));
  EXPECT_EQ("3", driver->GetNVMRAMParameter("txp"));
  modem.Answer(Wire("CCCFG,BR1,6"), Wire("CACFG,BR1,6"));
  driver->ConfigureNVRAMParameter("br1", "6");
  modem.Answer(Wire("CCCFQ,SRC"), Wire("CACFG,SRC,12"));
  EXPECT_EQ(12u, driver->GetSourceID(false));
  modem.Answer(Wire("CCCFQ,SRC"), Wire("CACFG,SRC,x7"));
  EXPECT_EQ("x7", driver->GetNVMRAMParameter("SRC"));
  EXPECT_EQ(12u, driver->GetSourceID(true));
  // An ID the modem cannot have, in an answer or in the echo of a setting, is no unit ID:
  // "-5" once became 4294967291 and made every cycle of the real unit look unrelated.
  for (const char *unit : {"-5", "256", "4294967291"}) {
    modem.Answer(Wire("CCCFQ,SRC"), Wire(std::string("CACFG,SRC,") + unit));
    EXPECT_EQ(unit, driver->GetNVMRAMParameter("SRC"));
    modem.Answer(Wire(std::string("CCCFG,SRC,") + unit), Wire(std::string("CACFG,SRC,") + unit));
    driver->ConfigureNVRAMParameter("SRC", unit);
    EXPECT_EQ(12u, driver->GetSourceID(true)) << unit;
  }
  // The six here and x7 above.
  EXPECT_EQ(logger
                .Matching(Testing::RecordingLogger::LT_ERROR,
                          "Failed to convert SRC value to unit ID (The "
                          "modem's SRC must be a number from 0 to 255")
                .size(),
            7u);
  modem.Answer(Wire("CCCFQ,TXP"), Wire("CACFG,TXF,3"));
  EXPECT_THROW(driver->GetNVMRAMParameter("TXP"), std::runtime_error);

  // A name or value from a remote command cannot forge fields or a second sentence.
  modem.Take();
  EXPECT_THROW(driver->GetNVMRAMParameter("SRC*00\r\n$CCCFG,SRC,1"), std::invalid_argument);
  EXPECT_THROW(driver->ConfigureNVRAMParameter("TXP", "1,2"), std::invalid_argument);
  EXPECT_THROW(driver->ConfigureNVRAMParameter("A$B", "1"), std::invalid_argument);
  EXPECT_EQ("", modem.Received());
}

TEST_F(UmodemDriverTest, PingReturnsTheTravelTime) {
  Open();
  modem.Answer(Wire("CCMPC,7,2"), Wire("CAMPC,7,2") + Wire("CAMPR,7,2,1.25"));
  EXPECT_DOUBLE_EQ(1.25, driver->Ping(7, 2));
}

TEST(UmodemRateTableTest, Entries) {
  EXPECT_EQ((UmodemRateIDVector{0, 2, 3, 5}), Umodem::GetRateIDs());
  EXPECT_EQ(64u, Umodem::GetMaxLengthForRateID(2, false));
  EXPECT_EQ(3u, Umodem::GetMaxFramesForRateID(2, true));
  EXPECT_EQ(8u, Umodem::GetMaxFramesForRateID(5, true));
  for (unsigned rate : {1u, 4u, 6u}) {
    try {
      Umodem::GetMaxLengthForRateID(rate, true);
      ADD_FAILURE() << rate;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ("Umodem::GetMaxLengthForRateID: " + std::to_string(rate) + " is not a known rate",
                e.what());
    }
    EXPECT_THROW(Umodem::GetMaxFramesForRateID(rate, true), std::invalid_argument);
  }
}

namespace {

// The driver of unit 7 fed sentences by hand; every test ends its input with a debug message
// whose arrival shows that everything before it has been handled.
class UmodemDispatchTest : public UmodemDriverTest {
protected:
  void OpenAndListen() {
    Open();
    debugConnection = driver->SubscribeDebugMessages(
        [this](Umodem &, double, const std::string &info) { Note(info); });
  }
  void Note(const std::string &what) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(what);
    changed.notify_all();
  }
  // Sends the sentences and a closing debug message, and waits until it was handled.
  void Feed(const std::vector<std::string> &payloads) {
    const std::string marker = "marker" + std::to_string(++markers);
    std::string bytes;
    for (const std::string &payload : payloads)
      bytes += Wire(payload);
    modem.Send(bytes + Wire("CADBG," + marker));
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] {
      return std::find(seen.begin(), seen.end(), marker) != seen.end();
    })) << marker;
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
  int ErrorMessages() { return driver->GetOdometers(false).errorMessages; }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  int markers = 0;
  Umodem::Connection debugConnection;
};

// Fails every write of a transmit-data answer, as a port that went away would.
class UmodemWithBrokenWrites : public Umodem {
public:
  using Umodem::Umodem;

protected:
  void SendSentence0(const NMEASentence &sentence) override {
    if (sentence.GetAddress().compare(0, 4, "CCTX") == 0)
      throw std::runtime_error("write failed");
    Umodem::SendSentence0(sentence);
  }
};

} // namespace

TEST_F(UmodemDispatchTest, ErrorAndMessageSentencesAreCountedAndFired) {
  OpenAndListen();
  const auto errors = driver->SubscribeErrors([this](Umodem &, double, const std::string &,
                                                     const std::string &module, int number,
                                                     const std::string &message) {
    Note("error " + module + " " + std::to_string(number) + " " + message);
  });
  const auto messages =
      driver->SubscribeMessages([this](Umodem &, double, const std::string &text, unsigned number) {
        Note("message " + text + " " + std::to_string(number));
      });
  struct Case {
    const char *payload;
    int counted;
    const char *fired; // empty when nothing is fired
  };
  const Case cases[] = {
      {"CAERR,120000,CCL,4", 0, ""},
      {"CAERR,120000,CCL,4,busy,extra", 0, ""},
      {"CAERR,120000,CCL,4,busy", 1, "error CCL 4 busy"},
      {"CAMSG,BAD_CRC,3", 1, "message BAD_CRC 3"},
      {"CAMSG,BAD_CRC,three", 1, ""}, // does not decode, yet counted
  };
  for (const Case &c : cases) {
    const int before = ErrorMessages();
    const std::size_t fired = Seen().size();
    Feed({c.payload});
    EXPECT_EQ(c.counted, ErrorMessages() - before) << c.payload;
    const auto now = Seen();
    if (*c.fired) {
      ASSERT_EQ(fired + 2, now.size()) << c.payload;
      EXPECT_EQ(c.fired, now[fired]) << c.payload;
    } else {
      EXPECT_EQ(fired + 1, now.size()) << c.payload;
    }
    // The ignored ones come first: nothing of them is logged as an error message.
    if (c.counted == 0) {
      EXPECT_FALSE(logger.Contains(Testing::RecordingLogger::LT_INFO, "Received error message"))
          << c.payload;
    }
  }
  EXPECT_TRUE(logger.Contains(Testing::RecordingLogger::LT_ERROR, "messageNumber"))
      << logger.Dump();
}

TEST_F(UmodemDispatchTest, FramesInAnyOrderMakeOnePacket) {
  OpenAndListen();
  std::vector<std::string> payloads;
  const auto packets =
      driver->SubscribePackets([&payloads, this](Umodem &, double, UmodemPacket &packet) {
        payloads.push_back(packet.GetData()->ToASCIIString());
        Note("packet");
      });
  std::vector<std::string> advisories;
  const auto cycles =
      driver->SubscribeReceivedCACYC([&advisories](Umodem &, unsigned cmdID, unsigned srcID,
                                                   unsigned, unsigned, bool, unsigned numFrames) {
        advisories.push_back(std::to_string(cmdID) + "/" + std::to_string(srcID) + "/" +
                             std::to_string(numFrames));
      });
  // A frame before any advisory is rejected by the idle receive context.
  Feed({"CARXD,3,7,0,1,41"});
  EXPECT_TRUE(logger.Contains(Testing::RecordingLogger::LT_ERROR,
                              "PacketReceiveContext::AddFrame: new frame number is 1, but the "
                              "expected frame count is 0, so the number must be 1..0"))
      << logger.Dump();

  Feed({"CACYC,9,3,7,2,0,3", "CARXD,3,7,0,1,4142", "CARXD,3,7,0,3,46", "CARXD,3,7,0,2,434445"});
  EXPECT_EQ(std::vector<std::string>{"9/3/3"}, advisories);
  EXPECT_EQ(std::vector<std::string>{"ABCDEF"}, payloads);
  EXPECT_EQ(1, driver->GetOdometers(false).packetsReceived);
  EXPECT_TRUE(logger.Contains(Testing::RecordingLogger::LT_INFO,
                              "sec: cmdID=9 srcID=3 destID=7 rateID=2 with 6 bytes of data"));

  // Done with that packet: the next frame waits for a new advisory; an unrelated cycle is only
  // logged, and one with no frames cannot start a receive.
  Feed({"CARXD,3,7,0,1,41", "CACYC,1,3,4,2,0,1", "CACYC,1,3,7,2,0,0", "CARXD,3,7,0,1,41"});
  EXPECT_EQ(1u, payloads.size());
  EXPECT_EQ(3u, logger.Count("but the expected frame count is 0"));
  EXPECT_TRUE(logger.Contains(Testing::RecordingLogger::LT_INFO, "(ignored)"));
  EXPECT_TRUE(logger.Contains(Testing::RecordingLogger::LT_ERROR,
                              "expected frame count cannot be less than 1"));
}

TEST_F(UmodemDispatchTest, DataRequestsAreAnsweredFromTheSuppliedPacketOrBySubscribers) {
  OpenAndListen();
  const auto supplier =
      driver->SubscribePacketRequests([this](Umodem &, Umodem::PacketRequestData &request) {
        if (request.srcID != 7 || request.cmdID != 1)
          return;
        Note("supplying");
        const std::string text = "hello";
        request.packet = boost::make_shared<UmodemPacket>(
            1, 7, 3, request.ackFlag, 2, TarvoFramework::ByteArray(text.begin(), text.end()), 64);
      });
  // An external supplier answers requests that the supplied packet does not; one without data
  // is not sent.
  std::string externalData = "xyz"; // guarded by the fixture's mutex
  const auto external = driver->SubscribeDataRequests(
      [&externalData, this](Umodem &, double, const std::string &, unsigned srcID, unsigned destID,
                            int ack, unsigned, unsigned frameNumber,
                            boost::shared_ptr<UmodemFrame> &frame) {
        std::lock_guard<std::mutex> lock(mutex);
        frame = boost::make_shared<UmodemFrame>(srcID, destID, frameNumber, ack != 0,
                                                boost::make_shared<TarvoFramework::ByteArray>(
                                                    externalData.begin(), externalData.end()));
      });
  Feed({"CACYC,1,7,3,2,1,1", "CADRQ,120000,7,3,1,64,1", "CADRQ,120000,7,3,1,64,2",
        "CADRQ,120000,7,4,1,64,1"});
  ASSERT_TRUE(modem.Expect(Wire("CCTXA,7,4,1,xyz")));
  const std::string sent = modem.Transcript();
  EXPECT_NE(std::string::npos, sent.find(Wire("CCTXA,7,3,1,hello"))) << sent;
  EXPECT_NE(std::string::npos, sent.find(Wire("CCTXA,7,3,1,"))) << sent; // frame 2: none

  {
    std::lock_guard<std::mutex> lock(mutex);
    externalData.clear();
  }
  Feed({"CADRQ,120000,7,4,1,64,1"});
  EXPECT_TRUE(logger.Contains(Testing::RecordingLogger::LT_WARNING, "holds no data"));
  // A new cycle drops the supplied packet with a warning.
  Feed({"CACYC,2,7,3,2,1,1"});
  EXPECT_TRUE(logger.Contains(Testing::RecordingLogger::LT_WARNING,
                              "previously-supplied packet was not completed"));
  EXPECT_EQ("", modem.Take());
}

TEST_F(UmodemDispatchTest, AFailedAnswerToADataRequestIsLoggedAndReceivingGoesOn) {
  driver = std::make_unique<UmodemWithBrokenWrites>(logger, settings);
  driver->Initialize();
  debugConnection = driver->SubscribeDebugMessages(
      [this](Umodem &, double, const std::string &info) { Note(info); });
  const auto external = driver->SubscribeDataRequests([](Umodem &, double, const std::string &,
                                                         unsigned srcID, unsigned destID, int,
                                                         unsigned, unsigned frameNumber,
                                                         boost::shared_ptr<UmodemFrame> &frame) {
    frame = boost::make_shared<UmodemFrame>(
        srcID, destID, frameNumber, true, boost::make_shared<TarvoFramework::ByteArray>("abc", 3));
  });
  Feed({"CADRQ,120000,7,3,1,64,1"});
  EXPECT_TRUE(
      logger.Contains(Testing::RecordingLogger::LT_ERROR, "failed to answer data request #1"))
      << logger.Dump();
  Feed({}); // still receiving
}
