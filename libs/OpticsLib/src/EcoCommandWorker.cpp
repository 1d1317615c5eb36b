/*
 * Carries out the optical sensor's commands one after another in a loop that reads commandQueue,
 * while other threads add entries through WriteToQueue. Execute records the entry as the current
 * element, which later reports take their command name from, and Dispatch picks the command. The
 * sensor commands send text through TX, which as a rule waits on replySemaphore for the answer,
 * and several of them fall back to a power cycle when none comes. deviceState (SLEEP, RUN or STOP)
 * decides which steps are allowed or skipped. Shutdown sets stopping, which the waits and retries
 * check, and queues the entry that ends the loop.
 */
#include "OpticsLib/EcoCommandWorker.h"

#include "TarvoFramework/stop/StopWait.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace Brinewright {
namespace EcoSensorLib {

using TarvoFramework::Logger;

namespace {

const char *const TimedOutText = " timed out without a correct response from sensor";

// The numeric value of SETAVG and SETPKT, already checked by the command side.
long FirstNumber(const std::vector<EcoCommandWorker::Param> &params, const char *operation) {
  if (params.empty())
    throw std::invalid_argument(std::string(operation) + ": the entry carries no value");
  // The visitor is compiled once for each type a parameter can hold, so the text case needs if
  // constexpr: a string has no cast to long. Both exceptions end in Execute, which turns them into
  // a NACK.
  return std::visit(
      [operation](const auto &value) -> long {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
          throw std::invalid_argument(std::string(operation) + ": the value is no number");
        else
          return static_cast<long>(value);
      },
      params.front());
}

} // namespace

EcoCommandWorker::EcoCommandWorker(const EcoSensorSettings &settings,
                                   TarvoFramework::ISerialPort &port, Logger &logger,
                                   Client &client)
    : settings(settings), port(port), logger(logger), client(client) {}

// Shutdown has to come before Join: the loop ends only on the shutdown entry, so joining first
// could wait forever.
EcoCommandWorker::~EcoCommandWorker() {
  Shutdown();
  Join();
}

void EcoCommandWorker::StartThread() {
  if (!thread.joinable())
    thread = std::thread([this] { (*this)(); });
}

void EcoCommandWorker::Shutdown() {
  {
    // The flag changes under the mutex that Pause waits with. Without it the change could fall
    // between Pause's check and its wait, and the notification would be lost. Only the first call
    // goes on from here.
    std::lock_guard<std::mutex> guard(stopMutex);
    if (stopping)
      return;
    stopping = true;
  }
  stopCondition.notify_all();
  commandQueue.Clear();
  stagingQueue.Clear();
  // Never waits: a writer that was waiting for space may have filled the queue again.
  commandQueue.WriteExpand(std::make_shared<QueueEntry>(ECO_SHUTDOWN, SOURCE_REQUESTER, 0));
  // Wakes a DelayTX that is waiting for an answer; it sees stopping and returns -1 instead of
  // taking this post for a reply.
  replySemaphore.Post();
}

void EcoCommandWorker::Join() {
  // A thread that joins itself gets a std::system_error, so a call from the worker's own thread
  // returns at once.
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
    thread.join();
}

void EcoCommandWorker::WriteToQueue(std::uint8_t source, const EntryPtr &entry) {
  if (stopping)
    throw ShutDown();
  (source < SOURCE_SCRIPT ? commandQueue : stagingQueue).Write(entry, false);
}

// Returns a copy made under the lock, so that a caller never sees the type of one entry with the
// command of the next.
EcoCommandWorker::CurrentElement EcoCommandWorker::GetCurrent() const {
  std::lock_guard<std::mutex> guard(currentMutex);
  return current;
}

void EcoCommandWorker::SetCurrent(const QueueEntry &entry) {
  std::lock_guard<std::mutex> guard(currentMutex);
  current.type = entry.type;
  current.command = entry.command;
  current.requester = entry.requester;
  current.transactionID = entry.transactionID;
  current.source = static_cast<std::uint8_t>(entry.source);
  current.skipPause = static_cast<std::uint8_t>(entry.skipPause);
}

void EcoCommandWorker::operator()() {
  for (;;) {
    const EntryPtr entry = commandQueue.Read();
    if (entry && !Execute(*entry))
      return;
  }
}

// False only for the shutdown entry, which ends the loop. Failed and dropped entries give true.
bool EcoCommandWorker::Execute(const QueueEntry &entry) {
  SetCurrent(entry);
  if (entry.type == ECO_SHUTDOWN) {
    commandQueue.Clear();
    stagingQueue.Clear();
    deviceState = STOP;
    return false;
  }
  // Entries taken between the shutdown and its emptying of the queues are dropped too.
  if (stopping)
    return true;
  // One failing command must not end the worker: its requester gets a NACK instead.
  try {
    // Once a script has failed, its remaining entries are not run: each gets a NACK. The end entry
    // still reaches EndScript, so the script is closed either way.
    if (entry.source == SOURCE_SCRIPT && client.ScriptFailed()) {
      if (entry.type == ECO_ENDSCRIPT)
        client.EndScript();
      else
        client.NACKScriptResult(client.AddGPSInfo(entry.command));
      return true;
    }
    Dispatch(entry);
  } catch (const std::exception &e) {
    ReportFailure(entry, e.what());
  } catch (...) {
    ReportFailure(entry, "an exception of unknown type");
  }
  return true;
}

void EcoCommandWorker::ReportFailure(const QueueEntry &entry, const std::string &what) {
  const std::string text = entry.command + " failed: " + what;
  Log(Logger::LT_ERROR, text);
  // Reporting can throw as well. An exception that left the thread function would call
  // std::terminate, so both handlers stop it here.
  try {
    Report(text, "NACK");
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Reporting the failure of " + entry.command + " failed: " + e.what());
    replySemaphore.Post();
  } catch (...) {
    Log(Logger::LT_ERROR, "Reporting the failure of " + entry.command + " failed");
    replySemaphore.Post();
  }
}

void EcoCommandWorker::Dispatch(const QueueEntry &entry) {
  switch (entry.type) {
  case ECO_START:
    Start();
    return;
  case ECO_STOP:
    Stop(0);
    return;
  case ECO_WAKEUP:
    WakeUp(entry.skipPause);
    return;
  case ECO_SLEEP:
    Sleep();
    return;
  case ECO_SETAVG:
    SetAvg(entry.params);
    return;
  case ECO_GETCONFIG:
    GetConfig();
    return;
  case ECO_SETPKT:
    SetPkt(entry.params);
    return;
  case ECO_SETCONFIG:
    SetConfig();
    return;
  case ECO_GETUGL:
    GetUgl();
    return;
  case ECO_ENDSCRIPT:
    client.EndScript();
    return;
  default:
    if (!client.RunEntry(entry))
      Log(Logger::LT_ERROR, "Unknown command");
  }
}

void EcoCommandWorker::Report(const std::string &text, const std::string &acknowledgement) {
  client.ResultWrapper(text, acknowledgement);
}

void EcoCommandWorker::ReportCurrent(const std::string &suffix,
                                     const std::string &acknowledgement) {
  Report(GetCurrent().command + suffix, acknowledgement);
}

// Returns 0 when the text counts as accepted, otherwise -1. With a run delay of 0, "$run" is
// written once and accepted without waiting; with 10 it is sent like other texts, waiting 10
// seconds for each try.
int EcoCommandWorker::TX(const std::string &text) {
  if (text.find("$run") == std::string::npos)
    return DelayTX(text, settings.GetRXDelaySeconds());
  const int runDelay = settings.GetRunDelaySeconds();
  if (runDelay > 0)
    return DelayTX(text, runDelay);
  // The sensor does not answer "$run": its first sample line acknowledges it.
  if (stopping)
    return -1;
  port.Write(text);
  return 0;
}

// With the default 3 retries and 5 seconds, a silent sensor gets the text three times and the call
// fails after about 15 seconds. With retries of 0 or less nothing is written and the result is -1.
// A negative number of seconds becomes 0, as the cast to unsigned would make it a huge wait.
int EcoCommandWorker::DelayTX(const std::string &text, int seconds) {
  const int retries = settings.GetTXRetries();
  const unsigned waitMs = seconds > 0 ? static_cast<unsigned>(seconds) * 1000u : 0u;
  for (int attempt = 1; attempt <= retries; ++attempt) {
    // Nothing more goes to a sensor the program has switched off on its way out.
    if (stopping)
      return -1;
    // Drops posts left from earlier, which would pass for an answer to this text. It must come
    // before the write, or a quick answer could be dropped too.
    replySemaphore.SetCount(0);
    port.Write(text);
    if (TarvoFramework::StopWait::Process().AcquireFor(replySemaphore,
                                                       std::chrono::milliseconds(waitMs)))
      return stopping ? -1 : 0;
    if (TarvoFramework::StopWait::Process().Requested())
      return -1; // the stop ends it as a time-out does, without trying again
    // The text is cut at its carriage return to keep the log on one line: "$mnu\r" gives "$mnu 5
    // seconds timed out ...". "!!!!!" has none and is logged whole.
    Log(Logger::LT_ERROR, text.substr(0, text.find('\r')) + " " + std::to_string(seconds) +
                              " seconds" + TimedOutText);
  }
  return -1;
}

int EcoCommandWorker::KickStart(const std::string &text) {
  Log(Logger::LT_INFO, "KickStart(): cmd = " + text);
  // A failed power cycle has reported already: one command, one completion.
  if (WakeUp(0) != 0)
    return -1;
  if (TX(text) != 0) {
    Report(text, "NACK");
    return -1;
  }
  return 0;
}

int EcoCommandWorker::Start() {
  if (TX("$run\r") != 0) {
    ReportCurrent("", "NACK");
    return -1;
  }
  deviceState = RUN;
  return 0;
}

// Mode 1 is the call from WakeUp. It must not start another power cycle, or the two methods would
// call each other without end.
int EcoCommandWorker::Stop(int mode) {
  if (deviceState == STOP) {
    ReportCurrent(" already at STOP", "ACK");
    return 0;
  }
  if (TX("!!!!!") == 0) {
    deviceState = STOP;
    return 0;
  }
  if (mode == 1)
    return -1; // the wake-up that called it reports
  // The power cycle reports its own failure: a second NACK would be a second completion.
  return WakeUp(0) == 0 ? 0 : -1;
}

// Power cycle: off, on, then "!!!!!" until the sensor answers. PowerOff leaves SLEEP and PowerOn
// then sets RUN, so Stop really sends its text instead of returning early at STOP. Success leaves
// the sensor at STOP.
int EcoCommandWorker::WakeUp(int skipPause) {
  if (stopping)
    return -1;
  if (PowerOff() != 0) {
    ReportCurrent("", "NACK");
    return -1;
  }
  const bool pelmTarget = settings.GetPelmTarget();
  // A skipPause other than 0 leaves out only this pause; the delay after power on still applies.
  if (pelmTarget && skipPause == 0) {
    Log(Logger::LT_INFO, "Sleep 1 minute after power off");
    if (!Pause(powerOffPause))
      return -1;
  }
  if (PowerOn() != 0) {
    ReportCurrent("", "NACK");
    return -1;
  }
  if (pelmTarget && !Pause(std::chrono::seconds(std::max(settings.GetWakeUpDelaySeconds(), 0))))
    return -1;
  if (Stop(1) == 0)
    return 0;
  if (stopping) { // the stop switches the sensor off itself
    ReportCurrent("", "NACK");
    return -1;
  }
  // A sensor that does not answer its wake-up is switched off again, and the caller told which.
  const bool off = PowerOff() == 0;
  const std::string told = ": the optical sensor on " + port.GetPortName() +
                           " did not answer its wake-up (\"!!!!!\" " +
                           std::to_string(std::max(settings.GetTXRetries(), 0)) + " times); " +
                           (off ? "it is switched off again" : "switching it off failed too");
  Log(Logger::LT_ERROR, GetCurrent().command + told);
  ReportCurrent(told, "NACK");
  return -1;
}

int EcoCommandWorker::Sleep() {
  const bool off = PowerOff() == 0;
  ReportCurrent("", off ? "ACK" : "NACK");
  return off ? 0 : -1;
}

// With 3 retries, a silent sensor gets the text three times, then a power cycle, and after a
// successful wake-up up to three times more. At RUN nothing is sent, since the power cycle would
// end the measurement.
int EcoCommandWorker::MenuCommand(const std::string &text) {
  if (deviceState == RUN) {
    ReportCurrent(" cannot be done at RUN state", "NACK");
    return -1;
  }
  return TX(text) == 0 ? 0 : KickStart(text);
}

int EcoCommandWorker::GetConfig() {
  return MenuCommand("$mnu\r");
}

int EcoCommandWorker::Query() {
  return MenuCommand("$mnu\r");
}

int EcoCommandWorker::SetConfig() {
  return MenuCommand("$sto\r");
}

int EcoCommandWorker::GetUgl() {
  return MenuCommand("$ugl\r");
}

// A first parameter of 20 sends "$ave 20\r".
int EcoCommandWorker::SetAvg(const std::vector<Param> &params) {
  return MenuCommand("$ave " + std::to_string(FirstNumber(params, "SetAvg")) + "\r");
}

int EcoCommandWorker::SetPkt(const std::vector<Param> &params) {
  return MenuCommand("$pkt " + std::to_string(FirstNumber(params, "SetPkt")) + "\r");
}

int EcoCommandWorker::PowerOn() {
  // Only a sleeping sensor is switched on; at RUN or STOP this succeeds without running the verb.
  if (deviceState != SLEEP)
    return 0;
  // The program switched the sensor off on its way out: it stays off.
  if (stopping)
    return -1;
  if (settings.GetPelmTarget()) {
    if (!Told(settings.GetPowerOnVerb(), "Power on",
              powerSwitch.On(settings.GetPowerOnVerb(), settings.GetPowerOffVerb(), &logger)))
      return -1;
  }
  deviceState = RUN;
  return 0;
}

// Without pelmTarget no verb runs and only the state changes. When the verb fails, the old state
// stays, because the sensor may still be on.
int EcoCommandWorker::PowerOff() {
  if (settings.GetPelmTarget()) {
    if (!Told(settings.GetPowerOffVerb(), "Power off",
              powerSwitch.Off(settings.GetPowerOffVerb(), &logger)))
      return -1;
  }
  deviceState = SLEEP;
  return 0;
}

bool EcoCommandWorker::Told(const std::string &verb, const char *name,
                            const TarvoFramework::PowerResult &result) {
  if (result.Succeeded())
    return true;
  Log(Logger::LT_ERROR, std::string(name) + " verb '" + verb + "' failed: " + result.Describe());
  return false;
}

// True when the whole duration has passed, false when a stop cut it short; callers then give up
// their command.
bool EcoCommandWorker::Pause(std::chrono::milliseconds duration) {
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  std::unique_lock<std::mutex> lock(stopMutex);
  return !stop.WaitFor(lock, stopCondition, duration,
                       [&] { return stopping.load() || stop.Requested(); });
}

void EcoCommandWorker::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

} // namespace EcoSensorLib
} // namespace Brinewright
