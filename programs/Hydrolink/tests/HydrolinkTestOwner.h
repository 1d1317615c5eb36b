#pragma once

// A test owner of the modem link state machine: it records every action and notification as
// a line of text, and can hold the machine's worker inside a state transition so that a
// test lines up events behind it.

#include "HydrolinkCommSM.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Hydrolink::Testing {

struct Completion {
  int32_t cookie;
  std::string what;
  std::string result;
  int code;
  std::string message;
};

struct OwnerSettings {
  uint32_t powerOffTimeoutMS = 15000;
  uint32_t powerOnTimeoutMS = 45000;
  uint32_t commandTimeoutMS = 10000;
  uint32_t plusTimeGapMS = 1000;
  uint32_t intervalTimeoutMS = 5000;
  uint32_t maxNumSavedLines = 20;
  uint32_t maxTries = 3;
};

class HydrolinkTestOwner {
public:
  using Settings = OwnerSettings;

  explicit HydrolinkTestOwner(const OwnerSettings &s = OwnerSettings())
      : sm(logger, timers, s.powerOffTimeoutMS, s.powerOnTimeoutMS, s.commandTimeoutMS,
           s.plusTimeGapMS, 60000, s.intervalTimeoutMS, s.maxNumSavedLines, false, s.maxTries) {
    timers.Initialize();
    connections = {
        sm.Subscribe_SetModemPower(
            [this](HydrolinkCommSM &, bool on) { Record(on ? "power on" : "power off"); }),
        sm.Subscribe_StartTimer([this](HydrolinkCommSM &, uint32_t ms, int32_t cookie) {
          Record("start " + std::to_string(ms) + " " + std::to_string(cookie));
        }),
        sm.Subscribe_StopTimer([this](HydrolinkCommSM &, int32_t cookie) {
          Record("stop " + std::to_string(cookie));
        }),
        sm.Subscribe_SendLLData([this](HydrolinkCommSM &, const TarvoFramework::ByteArray &b) {
          Record("send " + std::string(b.begin(), b.end()));
        }),
        sm.Subscribe_Break(
            [this](HydrolinkCommSM &, uint32_t ms) { Record("break " + std::to_string(ms)); }),
        sm.Event_SubscribeStateTransitions([this](HydrolinkCommSM &, int from, int to) {
          Record(HydrolinkCommSM::StateToString(from) + "->" + HydrolinkCommSM::StateToString(to));
          Hold(to);
        }),
        sm.Event_SubscribeCommandCompletion(
            [this](HydrolinkCommSM &, int32_t cookie, const std::string &what,
                   const std::string &result, Exceptions::ExceptionTypes code,
                   const std::string &message) {
              std::lock_guard<std::mutex> lock(mutex);
              completions.push_back({cookie, what, result, code, message});
              records.push_back("complete " + what + " " + std::to_string(cookie) + " " +
                                std::to_string(code));
            }),
        sm.Event_SubscribePassthruData(
            [this](HydrolinkCommSM &, const TarvoFramework::ByteArray &b) {
              Record("passthru " + std::string(b.begin(), b.end()));
            }),
    };
  }
  ~HydrolinkTestOwner() {
    Release();
    sm.Shutdown();
  }

  void Record(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(line);
  }
  std::vector<std::string> Records() {
    std::lock_guard<std::mutex> lock(mutex);
    return records;
  }
  void ClearRecords() {
    std::lock_guard<std::mutex> lock(mutex);
    records.clear();
  }
  std::vector<Completion> Completions() {
    std::lock_guard<std::mutex> lock(mutex);
    return completions;
  }
  bool HasRecord(const std::string &line) {
    const auto all = Records();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  bool WaitFor(const std::string &line) {
    return Brinewright::Testing::WaitUntil([&] { return HasRecord(line); });
  }
  bool WaitForState(int state) {
    return Brinewright::Testing::WaitUntil([&] { return sm.GetState() == state; });
  }
  bool WaitForCompletions(std::size_t count) {
    return Brinewright::Testing::WaitUntil([&] { return Completions().size() >= count; });
  }

  // The worker stops inside the next transition into this state until Release.
  void HoldAt(int state) {
    std::lock_guard<std::mutex> lock(holdMutex);
    holdState = state;
    held = false;
  }
  bool WaitHeld() {
    return Brinewright::Testing::WaitUntil([&] {
      std::lock_guard<std::mutex> lock(holdMutex);
      return held;
    });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(holdMutex);
    holdState = -1;
    holdChanged.notify_all();
  }

  // Feeds the modem's command prompt and the silence that makes it one.
  void Prompt() {
    sm.Input_ReceivedLLData(TarvoFramework::ByteArray(">", 1));
    sm.Input_ReceivedLLData(TarvoFramework::ByteArray());
  }
  void ModemSays(const std::string &text) {
    sm.Input_ReceivedLLData(TarvoFramework::ByteArray(text.data(), text.size()));
  }

  // Starts the machine and asks for power: it waits for the modem's first words.
  bool PowerUpToIndeterminateInitial(int32_t cookie) {
    sm.Initialize();
    if (!WaitForState(HydrolinkCommSM::BMCS_PoweringDown))
      return false;
    sm.Input_RequestModemOn(cookie);
    sm.Input_Timeout(0);
    return WaitForState(HydrolinkCommSM::BMCS_IndeterminateInitial);
  }
  // The same, up to data mode: the modem came up connected.
  bool PowerUpToDataMode(int32_t cookie) {
    if (!PowerUpToIndeterminateInitial(cookie))
      return false;
    ModemSays("CONNECT 2400 bits/sec\r\n");
    return WaitForState(HydrolinkCommSM::BMCS_DataMode);
  }
  // The modem's answer, ended by its prompt.
  void Answer(const std::string &lines) {
    ModemSays(lines + ">");
    sm.Input_ReceivedLLData(TarvoFramework::ByteArray());
  }
  std::size_t CountRecords(const std::string &line) {
    const auto all = Records();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
  // The same, up to command mode.
  bool PowerUpToCommandMode(int32_t cookie) {
    if (!PowerUpToIndeterminateInitial(cookie))
      return false;
    Prompt();
    return WaitForState(HydrolinkCommSM::BMCS_CommandMode);
  }

  Brinewright::Testing::RecordingLogger logger;
  HydrolinkCommSM::Timers timers{0};
  HydrolinkCommSMWithEvents sm;

private:
  void Hold(int state) {
    std::unique_lock<std::mutex> lock(holdMutex);
    if (state != holdState)
      return;
    held = true;
    holdChanged.wait(lock, [&] { return holdState != state; });
  }

  std::mutex mutex;
  std::vector<std::string> records;
  std::vector<Completion> completions;
  std::mutex holdMutex;
  std::condition_variable holdChanged;
  int holdState = -1;
  bool held = false;
  std::vector<TarvoFramework::SignalConnection> connections;
};

} // namespace Brinewright::Hydrolink::Testing
