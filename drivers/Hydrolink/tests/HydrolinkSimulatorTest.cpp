// The link state machine against the AT modem simulator over a pseudo-terminal, with real
// timers: the owner's actions carried out as the modem controller carries them out.
#include "AtModemSimulator.h"
#include "HydrolinkTestOwner.h"

#include "TarvoFramework/SerialListener.h"
#include "TarvoFramework/SerialPort.h"
#include "TarvoFramework/TimerWithData.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>
#include <map>

using namespace Brinewright::Hydrolink;
using Brinewright::AtModemSim::AtModemSimulator;
using Brinewright::Hydrolink::Testing::Completion;
using Brinewright::Hydrolink::Testing::HydrolinkTestOwner;
using Brinewright::Hydrolink::Testing::OwnerSettings;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::ISerialPort;
using Brinewright::TarvoFramework::Timer;
using Brinewright::Testing::WaitUntil;
namespace tf = Brinewright::TarvoFramework;
using State = HydrolinkCommSM;

namespace {

// Short times, so that a test runs in a second or two; the modem's prompt needs the
// receive time-out of the machine (5 s) to pass.
OwnerSettings Quick() {
  OwnerSettings settings;
  settings.powerOffTimeoutMS = 50;
  settings.commandTimeoutMS = 8000;
  settings.plusTimeGapMS = 300;
  return settings;
}

class HydrolinkSimulatorTest : public ::testing::Test {
protected:
  HydrolinkSimulatorTest()
      : owner(Quick()), modem(dir.File("modem"), false), port(dir.File("modem")),
        listener(port, 256, boost::posix_time::milliseconds(20)) {
    modem.SetGuardTime(AtModemSimulator::Millis(100));
    port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
              ISerialPort::FC_NONE);
    wires = {
        listener.Subscribe([this](tf::SerialListener &, const ByteArray &bytes) {
          owner.sm.Input_ReceivedLLData(bytes);
        }),
        owner.sm.Subscribe_SendLLData(
            [this](HydrolinkCommSM &, const ByteArray &bytes) { port.Write(bytes); }),
        owner.sm.Subscribe_SetModemPower(
            [this](HydrolinkCommSM &, bool on) { modem.SetPowered(on); }),
        owner.sm.Subscribe_StartTimer(
            [this](HydrolinkCommSM &, uint32_t ms, int32_t cookie) { StartTimer(ms, cookie); }),
        owner.sm.Subscribe_StopTimer(
            [this](HydrolinkCommSM &, int32_t cookie) { StopTimer(cookie); }),
    };
    listener.Initialize();
  }
  ~HydrolinkSimulatorTest() override {
    owner.sm.Shutdown();
    listener.Shutdown();
    std::lock_guard<std::mutex> lock(timersMutex);
    for (auto &entry : timers)
      owner.timers.RemoveTimer(entry.second);
  }

  void StartTimer(uint32_t ms, int32_t cookie) {
    StopTimer(cookie);
    auto *timer = new tf::TimerWithData<int32_t>(cookie, ms, false, true);
    timerConnections[cookie] = timer->SubscribeTimerExpired([this](Timer &expired) {
      const int32_t cookie = static_cast<tf::TimerWithData<int32_t> &>(expired).GetData();
      {
        std::lock_guard<std::mutex> lock(timersMutex);
        const auto found = timers.find(cookie);
        if (found == timers.end() || found->second.get() != &expired)
          return; // stopped or replaced meanwhile
      }
      owner.sm.Input_Timeout(cookie);
    });
    std::lock_guard<std::mutex> lock(timersMutex);
    timers[cookie] = owner.timers.InsertTimer(timer);
  }
  void StopTimer(int32_t cookie) {
    std::lock_guard<std::mutex> lock(timersMutex);
    const auto found = timers.find(cookie);
    if (found == timers.end())
      return;
    owner.timers.RemoveTimer(found->second);
    timers.erase(found);
  }

  bool PowerUp() {
    owner.sm.Initialize();
    owner.sm.Input_RequestModemOn(owner.sm.GetNextCookie());
    return WaitUntil([&] { return owner.sm.GetState() == State::BMCS_CommandMode; },
                     std::chrono::seconds(15));
  }
  bool WaitForCompletions(std::size_t count) {
    return WaitUntil([&] { return owner.Completions().size() >= count; }, std::chrono::seconds(30));
  }

  Brinewright::Testing::TempDir dir;
  HydrolinkTestOwner owner;
  AtModemSimulator modem;
  tf::SerialPort port;
  tf::SerialListener listener;
  std::mutex timersMutex;
  std::map<int32_t, boost::shared_ptr<Timer>> timers;
  std::map<int32_t, tf::SignalConnection> timerConnections;
  std::vector<tf::SignalConnection> wires;
};

TEST_F(HydrolinkSimulatorTest, CommandInDataModeCarriesBothAnswersAndReturnsToDataMode) {
  ASSERT_TRUE(PowerUp());
  owner.sm.Input_RequestDataMode(owner.sm.GetNextCookie(), true, 7, false);
  ASSERT_TRUE(WaitUntil([&] { return owner.sm.GetState() == State::BMCS_DataMode; }));
  owner.sm.Input_RequestCommandExecution("ATI", 42, false);
  ASSERT_TRUE(WaitForCompletions(3));
  const Completion done = owner.Completions()[2];
  EXPECT_EQ(done.cookie, 42);
  EXPECT_EQ(done.code, Exceptions::None) << done.message;
  EXPECT_EQ(done.result, "AT modem simulator 1.0\nOK");
  EXPECT_TRUE(WaitUntil([&] { return owner.sm.GetState() == State::BMCS_DataMode; }));
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATD7", "ATI", "ATO"}));
}

TEST_F(HydrolinkSimulatorTest, PassThroughReachesTheRemoteAndItsBlocksComeBack) {
  ASSERT_TRUE(PowerUp());
  owner.sm.Input_RequestDataMode(owner.sm.GetNextCookie(), true, 3, false);
  ASSERT_TRUE(WaitUntil([&] { return owner.sm.GetState() == State::BMCS_DataMode; }));
  owner.sm.Input_SendPassthruData(ByteArray("hello", 5));
  ASSERT_TRUE(owner.WaitFor("passthru hello"));
  EXPECT_EQ(modem.RemoteReceived(), "hello");
  modem.SendRemoteBlock("bad", false);
  modem.SendRemoteBlock("fine", true);
  ASSERT_TRUE(owner.WaitFor("passthru fine"));
  EXPECT_FALSE(owner.HasRecord("passthru bad"));
}

TEST_F(HydrolinkSimulatorTest, DataLoggerBlockBecomesTheResult) {
  modem.SetDataLoggerBlock(7, 3, "logged\r\nbytes");
  ASSERT_TRUE(PowerUp());
  owner.sm.Input_RequestCommandExecution("AT$BS7,3", 5, false);
  owner.sm.Input_RequestCommandExecution("AT$BS7,4", 6, false); // refused: busy
  ASSERT_TRUE(WaitForCompletions(3));
  EXPECT_EQ(owner.Completions()[1].cookie, 6);
  EXPECT_EQ(owner.Completions()[1].code, Exceptions::NotReadyType);
  EXPECT_EQ(owner.Completions()[2].result, "logged\r\nbytes");
  owner.sm.Input_RequestCommandExecution("AT$BS7,4", 7, false);
  ASSERT_TRUE(WaitForCompletions(4));
  EXPECT_EQ(owner.Completions()[3].result, "Block Empty");
}

} // namespace
