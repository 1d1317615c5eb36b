#pragma once

// The link state machine wired to the AT modem simulator over a pseudo-terminal, with real
// timers: the owner's actions carried out as the modem controller carries them out.

#include "AtModemSimulator.h"
#include "HydrolinkTestOwner.h"

#include "TarvoFramework/concurrency/TimerWithData.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/serial/SerialPort.h"
#include "TarvoTesting/TempDir.h"

#include <map>

namespace Brinewright::Hydrolink::Testing {

using AtModemSim::AtModemSimulator;
using TarvoFramework::ByteArray;
using TarvoFramework::ISerialPort;
using TarvoFramework::Timer;
namespace tf = TarvoFramework;

// Short power times, so that a test runs in a second or two.
inline OwnerSettings Quick() {
  OwnerSettings settings;
  settings.powerOffTimeoutMS = 50;
  settings.commandTimeoutMS = 8000;
  settings.plusTimeGapMS = 300;
  return settings;
}

class SimulatorRig {
public:
  SimulatorRig()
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
  ~SimulatorRig() {
    owner.sm.Shutdown();
    listener.Shutdown();
    std::map<int32_t, Entry> left;
    {
      std::lock_guard<std::mutex> lock(timersMutex);
      left.swap(timers);
    }
    for (auto &entry : left)
      if (entry.second.timer)
        owner.timers.RemoveTimer(entry.second.timer);
  }

  // The collection fires its timers under its own lock and the expiry takes timersMutex, so
  // the collection is never called with timersMutex held: one lock order.
  void StartTimer(uint32_t ms, int32_t cookie) {
    StopTimer(cookie);
    auto *timer = new tf::TimerWithData<int32_t>(cookie, ms, false, true);
    timerConnections[cookie] = timer->SubscribeTimerExpired([this](Timer &expired) {
      const int32_t cookie = static_cast<tf::TimerWithData<int32_t> &>(expired).GetData();
      {
        std::lock_guard<std::mutex> lock(timersMutex);
        const auto found = timers.find(cookie);
        if (found == timers.end() || found->second.identity != &expired)
          return; // stopped or replaced meanwhile
      }
      owner.sm.Input_Timeout(cookie);
    });
    {
      std::lock_guard<std::mutex> lock(timersMutex);
      timers[cookie] = Entry{timer, nullptr};
    }
    const boost::shared_ptr<Timer> inserted = owner.timers.InsertTimer(timer);
    bool current;
    {
      std::lock_guard<std::mutex> lock(timersMutex);
      const auto found = timers.find(cookie);
      current = found != timers.end() && found->second.identity == timer;
      if (current)
        found->second.timer = inserted;
    }
    if (!current) // stopped meanwhile
      owner.timers.RemoveTimer(inserted);
  }
  void StopTimer(int32_t cookie) {
    boost::shared_ptr<Timer> stopped;
    {
      std::lock_guard<std::mutex> lock(timersMutex);
      const auto found = timers.find(cookie);
      if (found == timers.end())
        return;
      stopped = found->second.timer;
      timers.erase(found);
    }
    if (stopped)
      owner.timers.RemoveTimer(stopped);
  }

  bool PowerUp() {
    owner.sm.Initialize();
    owner.sm.Input_RequestModemOn(owner.sm.GetNextCookie());
    return Brinewright::Testing::WaitUntil(
        [&] { return owner.sm.GetState() == HydrolinkCommSM::BMCS_CommandMode; },
        std::chrono::seconds(15));
  }
  bool WaitForCompletions(std::size_t count) {
    return Brinewright::Testing::WaitUntil([&] { return owner.Completions().size() >= count; },
                                           std::chrono::seconds(30));
  }

  Brinewright::Testing::TempDir dir;
  HydrolinkTestOwner owner;
  AtModemSimulator modem;
  tf::SerialPort port;
  tf::SerialListener listener;
  struct Entry {
    Timer *identity;                // the timer as its expiry names it
    boost::shared_ptr<Timer> timer; // empty until the collection holds it
  };
  std::mutex timersMutex;
  std::map<int32_t, Entry> timers;
  std::map<int32_t, tf::SignalConnection> timerConnections;
  std::vector<tf::SignalConnection> wires;
};

} // namespace Brinewright::Hydrolink::Testing
