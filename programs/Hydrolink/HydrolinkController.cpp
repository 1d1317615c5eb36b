/*
 * Runs the modem driver: it builds the parts that carry bytes between the modem's serial port and
 * a pseudo-terminal, routes them through a state machine, and runs commands and range readings one
 * at a time. Initialize builds the parts in order and Shutdown takes them down; without a running
 * queue, SendCommand is refused. A command text is parsed, queued, run by the worker in
 * CQItemProcessed and waited for by its caller. The every-minute thread calls CQItemProcessed
 * directly, so both meet at commandMutex. Threads fetch the parts as shared pointers under
 * partsMutex and use them after letting it go.
 */
#include "HydrolinkController.h"

#include "HydrolinkCommands.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/concurrency/TimerWithData.h"
#include "TarvoFramework/stop/StopWait.h"
#include "Tidings/events/RunTimeTypeName.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::Logger;
using TarvoFramework::Timer;
using CookieTimer = TarvoFramework::TimerWithData<int32_t>;
using Lock = std::lock_guard<std::recursive_mutex>;

namespace {
const char *const kInitialize = "HydrolinkController::Initialize";
const char *const kShutdown = "HydrolinkController::Shutdown";
} // namespace

// Opens nothing and starts no thread; that is left to Initialize. The port, settings, timers,
// broker and logger are kept as references, so their owner must keep them alive longer than the
// controller.
HydrolinkController::HydrolinkController(TarvoFramework::ISerialPort &modemPort,
                                         const HydrolinkControllerSettings &settings,
                                         Timers &timers, TarvoFramework::IObjectBroker &broker,
                                         Logger &logger)
    : modemPort(modemPort), settings(settings), timers(timers), broker(broker), logger(logger),
      threshold(settings.GetStartingPrivilege()),
      powerSwitch(broker.Stop(), "the acoustic modem's power") {}

HydrolinkController::~HydrolinkController() {
  bool running;
  {
    // The flag is copied out and the mutex released before Shutdown, because Shutdown joins
    // threads that take partsMutex themselves. The mutex is recursive, but that helps only the
    // thread that holds it.
    Lock lock(partsMutex);
    running = initialized;
  }
  if (running)
    Shutdown();
}

void HydrolinkController::Log(Logger::LogType type, const std::string &text) const {
  Logger::Locked(logger)->Write(type, text.c_str());
}

void HydrolinkController::LogBytes(const std::string &debugText, const ByteArray &bytes,
                                   const std::string &infoText) const {
  // Once per block that a peer sends or causes: bounded per kind, named by its fixed text.
  if (logger.LogEnabled(Logger::LT_DEBUG))
    logger.Write(Logger::LT_DEBUG, (debugText + bytes.ToStringSplitView()).c_str());
  else if (logger.LogEnabled(Logger::LT_INFO))
    logger.Write(Logger::LT_INFO, infoText.c_str());
}

// Life cycle

void HydrolinkController::Initialize() {
  {
    Lock lock(partsMutex);
    if (initialized) {
      Log(Logger::LT_WARNING, std::string(kInitialize) + ": already initialized");
      return;
    }
  }
  // Build runs without partsMutex, since the threads it starts need that mutex at once. An
  // exception may come from any step, so TakeDown tests each part for null and undoes just what
  // was reached before the error is passed on.
  try {
    Build();
  } catch (const std::exception &error) {
    Log(Logger::LT_ERROR,
        std::string(kInitialize) + ": caught exception " + DescribeException(error));
    TakeDown(true);
    throw;
  }
  // Set after the whole build has succeeded, so after a failed start a later Initialize is not
  // turned away as a repeat.
  Lock lock(partsMutex);
  initialized = true;
}

// Each part is stored in its member before it is opened or started, so that TakeDown can find it
// if that step throws. Slots are connected before the part starts, so that its first bytes or
// events have a receiver. The order is terminal, listeners, machine, queue, every-minute thread:
// commands come last because they need the rest.
void HydrolinkController::Build() {
  const std::string fn = kInitialize;
  Log(Logger::LT_INFO, fn + ": opening pseudo-terminal at" + settings.GetSymLinkName());
  auto terminal = std::make_shared<TarvoFramework::PseudoTerminalMaster>(settings.GetSymLinkName(),
                                                                         logger, true);
  {
    Lock lock(partsMutex);
    pseudoTerminal = terminal;
  }
  using Port = TarvoFramework::ISerialPort;
  terminal->Open(Port::BR_57600, Port::CS_8, Port::PAR_NONE, Port::SB_1, Port::FC_NONE);
  Log(Logger::LT_INFO, fn + ": slave port is " + terminal->GetSlaveName());

  Log(Logger::LT_INFO, fn + ": listening for data from modem");
  auto modem = std::make_shared<TarvoFramework::SerialListener>(
      modemPort, settings.GetModemSerialListenerSettings(), logger);
  connections.push_back(
      modem->Subscribe([this](TarvoFramework::SerialListener &, const ByteArray &b) {
        // The listener starts before the machine exists. Bytes that arrive in between are logged
        // and dropped, because GetMachine still returns null.
        ReceivedModemSerialData(b);
      }));
  // A block or answer the line cuts short is dropped, never joined to the next one.
  connections.push_back(modem->SubscribeCut([this](TarvoFramework::SerialListener &, bool mid) {
    if (const Machine sm = GetMachine())
      sm->Input_LineCut(mid);
  }));
  {
    Lock lock(partsMutex);
    modemListener = modem;
  }
  modem->Initialize();

  Log(Logger::LT_INFO, fn + ": listening for data from pseudo-port");
  // The listener reads from the terminal it is given by reference, so the terminal has to be open
  // before this and is closed only after this listener has been shut down.
  auto pseudo = std::make_shared<TarvoFramework::SerialListener>(
      *terminal, settings.GetPseudoPortSerialListenerSettings(), logger);
  connections.push_back(
      pseudo->Subscribe([this](TarvoFramework::SerialListener &, const ByteArray &b) {
        ReceivedPseudoPortSerialData(b);
      }));
  {
    Lock lock(partsMutex);
    pseudoPortListener = pseudo;
  }
  pseudo->Initialize();

  Log(Logger::LT_INFO, fn + ": creating state machine");
  auto sm = std::make_shared<HydrolinkCommSMWithEvents>(
      logger, timers, settings.GetPowerOffTimeoutMS(), settings.GetPowerOnTimeoutMS(),
      settings.GetCommandTimeoutMS(), settings.GetPlusTimeGapMS(), settings.GetDataModeTimeoutMS(),
      settings.GetIntervalTimeoutMS(), settings.GetMaxNumSavedLines(),
      settings.GetRetryNoResponse(), settings.GetMaxTries());
  connections.push_back(
      sm->Subscribe_Break([this](HydrolinkCommSM &, uint32_t ms) { MachineActionBreak(ms); }));
  connections.push_back(sm->Subscribe_SendLLData(
      [this](HydrolinkCommSM &, const ByteArray &b) { MachineActionSendLLData(b); }));
  connections.push_back(sm->Subscribe_StartTimer(
      [this](HydrolinkCommSM &, uint32_t ms, int32_t c) { MachineActionStartTimer(ms, c); }));
  connections.push_back(
      sm->Subscribe_StopTimer([this](HydrolinkCommSM &, int32_t c) { MachineActionStopTimer(c); }));
  connections.push_back(sm->Subscribe_SetModemPower(
      [this](HydrolinkCommSM &, bool on) { MachineActionSetModemPower(on); }));
  connections.push_back(sm->Event_SubscribeCommandCompletion(
      [this](HydrolinkCommSM &, int32_t cookie, const std::string &what, const std::string &result,
             Exceptions::ExceptionTypes code, const std::string &message) {
        MachineEventCommandComplete(cookie, what, result, code, message);
      }));
  connections.push_back(sm->Event_SubscribePassthruData(
      [this](HydrolinkCommSM &, const ByteArray &b) { MachineEventPassthruData(b); }));
  connections.push_back(sm->Event_SubscribeStateTransitions(
      [this](HydrolinkCommSM &, int from, int to) { MachineEventStateTransition(from, to); }));
  {
    Lock lock(partsMutex);
    machine = sm;
  }
  sm->Initialize();

  auto queue = std::make_shared<CommandQueue>(0);
  // Held apart from the connections list because TakeDown drops it at its own moment: after the
  // queue's worker has ended, but before the listeners and the machine are stopped.
  commandQueueConnection = queue->SubscribeWorkItemProcessed(
      [this](CommandQueue &, const HydrolinkCommandPtr &command) { CQItemProcessed(command); });
  {
    Lock lock(partsMutex);
    commandQueue = queue;
  }
  queue->Initialize();

  // Both are reset before the thread starts, so that the controller can be started again after a
  // Shutdown. A post left in the semaphore would end the new thread at its first wait, and a set
  // flag would have its readings refused.
  takingDown = false;
  wake.SetCount(0);
  everyMinuteThread = std::make_shared<std::thread>([this] { EveryMinuteThread(); });
}

void HydrolinkController::TakeDown(bool failedStart) {
  // The running command and those queued behind it end at once with NotReady, so that no
  // caller (the every-minute work included) waits out a request to a machine that is going.
  takingDown = true;
  if (const Machine sm = GetMachine())
    sm->CancelRequests("The modem controller is shutting down");
  // The every-minute work is waited for while the machine can still answer it.
  if (everyMinuteThread) {
    wake.Post();
    everyMinuteThread->join();
    everyMinuteThread.reset();
  }
  std::shared_ptr<CommandQueue> queue;
  std::shared_ptr<TarvoFramework::SerialListener> modem, pseudo;
  Machine sm;
  std::shared_ptr<TarvoFramework::PseudoTerminalMaster> terminal;
  {
    // From here on GetMachine returns null and EnqueueCommand throws NotReady. The local pointers
    // keep the parts alive while they are shut down outside the mutex, which their own threads may
    // still ask for.
    Lock lock(partsMutex);
    queue.swap(commandQueue);
    modem.swap(modemListener);
    pseudo.swap(pseudoPortListener);
    sm.swap(machine);
    terminal.swap(pseudoTerminal);
  }
  // The worker hands on every command still queued before it ends, and each is refused with
  // NotReady; so the slot stays connected until the worker has ended, or a queued caller would
  // wait for ever.
  if (queue)
    queue->Shutdown();
  commandQueueConnection.reset();
  // Listeners first, so that no late byte reaches a machine on its way out.
  if (pseudo)
    pseudo->Shutdown();
  if (modem)
    modem->Shutdown();
  if (sm)
    sm->Shutdown();
  // The slots capture this controller, so they are dropped once the parts that call them have
  // stopped. The timers are cleared after the machine for a like reason: a running machine could
  // start a new timer behind the clearing.
  connections.clear();
  ClearTimers();
  if (terminal && terminal->IsOpen()) {
    if (failedStart)
      Log(Logger::LT_ERROR, std::string(kInitialize) + ": closing pseudo-terminal");
    terminal->Close(false);
  }
}

void HydrolinkController::Shutdown() {
  bool wasInitialized;
  {
    Lock lock(partsMutex);
    // Reading and clearing the flag under one lock lets a single caller do the taking down when
    // two call Shutdown together; the other gets the warning.
    wasInitialized = initialized;
    initialized = false;
  }
  if (wasInitialized) {
    Log(Logger::LT_INFO, std::string(kShutdown) + ": shutting down");
    TakeDown(false);
  } else {
    Log(Logger::LT_WARNING, std::string(kShutdown) + ": not initialized");
  }
  // Runs even when the controller was not initialized. It comes after TakeDown, so the machine can
  // no longer ask for power once the modem has been switched off.
  PowerOff();
}

// Returns a counted copy, so the machine stays alive for the caller even if TakeDown lets go of it
// at that moment. Null means not built yet or already taken down, and callers must test for it.
HydrolinkController::Machine HydrolinkController::GetMachine() const {
  Lock lock(partsMutex);
  return machine;
}

// What the commands ask of the controller

void HydrolinkController::CheckPriv(unsigned level) const {
  threshold.Check(level);
}
unsigned HydrolinkController::GetPriv() const {
  return threshold.Get();
}
// There is one threshold for the whole controller, not one per caller: a change here affects the
// checks of all commands that follow.
void HydrolinkController::SetPriv(unsigned level) {
  threshold.Set(level);
}

// With no machine, before Initialize or after Shutdown, the answer is false. The same goes for
// IsConnected, which further asks for the data mode state; any other state counts as not
// connected.
bool HydrolinkController::IsPowered() const {
  const Machine sm = GetMachine();
  return sm && sm->IsPowered();
}

std::string HydrolinkController::ModemLineName() const {
  return modemPort.GetPortName();
}

bool HydrolinkController::IsConnected() const {
  const Machine sm = GetMachine();
  return sm && sm->GetState() == HydrolinkCommSM::BMCS_DataMode;
}

// The reference does not share ownership, unlike the pointer from GetMachine. It may be used only
// while the controller still holds the machine, so a caller must not store it past the command it
// is running.
HydrolinkCommSM &HydrolinkController::GetSM() {
  const Machine sm = GetMachine();
  if (!sm)
    throw Exceptions::NotReady("GetSM: the state machine has not been initialized");
  return *sm;
}

HydrolinkCommandPtr HydrolinkController::ParseCommand(const std::string &text) {
  return ParseCommand(text, false, settings.GetDefaultPrivilege());
}

HydrolinkCommandPtr HydrolinkController::ParseCommand(const std::string &text, bool internal) {
  return ParseCommand(text, internal, settings.GetDefaultPrivilege());
}

// The two shorter forms end here with the default privilege, and the one-argument form also marks
// the text as not internal. The parser is told whether ranging is on at the time of parsing, not
// at the time the command runs.
HydrolinkCommandPtr HydrolinkController::ParseCommand(const std::string &text, bool internal,
                                                      unsigned privilege) {
  return ParseHydrolinkCommand(*this, text, internal, privilege, rangingActive, logger);
}

void HydrolinkController::StartRangeTelemetry(unsigned address, unsigned minutes) {
  Lock lock(rangingMutex);
  rangingAddress = address;
  rangingMinutes = minutes;
  // Zero makes the next EveryMinute take a reading at once instead of waiting out the interval
  // left over from an earlier start.
  rangingCountdown = 0;
  rangingActive = true;
}

void HydrolinkController::StopRangeTelemetry() {
  Lock lock(rangingMutex);
  rangingActive = false;
}

// Commands

std::string HydrolinkController::SendCommand(const std::string &text) {
  Log(Logger::LT_INFO, "SendCommand '" + text + "'");
  {
    // An early refusal that spares the parsing. It is no guarantee, since the queue can go away
    // right after; EnqueueCommand therefore tests again.
    Lock lock(partsMutex);
    if (!commandQueue)
      throw Exceptions::NotReady("SendCommand: the modem controller is not running");
  }
  // Trimming comes before the split because a trailing line end would otherwise turn a single
  // command into several lines.
  const std::string trimmed = boost::algorithm::trim_copy(text);
  std::vector<std::string> lines;
  // Each CR and each LF separates on its own. A text of A, CR, LF, B therefore gives three
  // entries, A, an empty one and B, and the multiple-line parser receives the empty one too.
  boost::algorithm::split(lines, trimmed, boost::algorithm::is_any_of("\r\n"));
  const HydrolinkCommandPtr command =
      lines.size() == 1
          ? ParseCommand(trimmed)
          : MultipleLinesCommand::Parse(*this, lines, logger, settings.GetDefaultPrivilege());
  CheckModemLine(*command);
  EnqueueCommand(command, true);
  return command->GetResult();
}

// While the modem's line is hung up a command that talks to the modem is answered at once
// with the reason, after one attempt to reopen the line. A power command still runs: the
// modem may be away only because its power is off.
void HydrolinkController::CheckModemLine(HydrolinkCommand &command) {
  std::shared_ptr<TarvoFramework::SerialListener> listener;
  {
    Lock lock(partsMutex);
    listener = modemListener;
  }
  // The tests run from left to right, so the reopening is tried only when there is a listener and
  // it reports a fault. A line that reopens lets the command through.
  if (!listener || listener->LineFault().empty() || listener->ReopenNow())
    return;
  if (dynamic_cast<BAMPowerCommand *>(&command) != nullptr ||
      dynamic_cast<BAMRequestCommand *>(&command) == nullptr)
    return;
  throw Exceptions::CommFailure("SendCommand: " + listener->LineFault());
}

void HydrolinkController::EnqueueCommand(const HydrolinkCommandPtr &command, bool wait) {
  // The copy keeps the queue object alive if TakeDown swaps the member out during the call. The
  // queue then reports its shutdown by an exception, which is turned into NotReady so that callers
  // meet one kind of refusal for both cases.
  std::shared_ptr<CommandQueue> queue;
  {
    Lock lock(partsMutex);
    queue = commandQueue;
  }
  if (!queue)
    throw Exceptions::NotReady("EnqueueCommand: the modem controller is not running");
  try {
    queue->EnqueueWorkItem(command, true);
  } catch (const CommandQueue::ShutdownRequested &) {
    throw Exceptions::NotReady("EnqueueCommand: the modem controller is shutting down");
  }
  if (wait) {
    std::string ignored;
    // Blocks until CQItemProcessed signals the command. The queue's own worker must not wait here:
    // it is the thread that would have to run the command, so the wait would not end.
    command->ActionWait(ignored);
  }
}

// Called by the queue's worker and directly by EveryMinute; commandMutex keeps their commands from
// overlapping at the modem. Both the refusal and the normal path must reach SignalComplete, or the
// caller waiting in EnqueueCommand would hang.
void HydrolinkController::CQItemProcessed(const HydrolinkCommandPtr &command) {
  Lock lock(commandMutex);
  const auto &commandObject = *command; // typeid of a plain reference: no call in it
  const std::string type = Tidings::RunTimeTypeName(typeid(commandObject));
  if (takingDown) {
    const std::string refusal = "The modem controller is shutting down; " + type + " was not run";
    // A concrete command can carry the NotReady type along with the text; any other kind can only
    // be aborted with the text.
    if (auto *concrete = dynamic_cast<ConcreteHydrolinkCommand *>(command.get()))
      concrete->SetException(Exceptions::NotReadyType, refusal);
    else
      command->Abort(refusal);
    command->SignalComplete();
    return;
  }
  Log(Logger::LT_INFO, "HydrolinkController processing " + type);
  // Exceptions stop here, so that one failed command neither ends the worker thread nor skips the
  // signal below.
  try {
    command->Execute();
  } catch (const std::exception &error) {
    Log(Logger::LT_ERROR,
        "HydrolinkController caught " + DescribeException(error) + " while processing " + type);
  } catch (...) {
    Log(Logger::LT_ERROR, "HydrolinkController caught unknown exception while processing " + type);
  }
  command->SignalComplete();
}

// Serial data paths

void HydrolinkController::ReceivedModemSerialData(const ByteArray &bytes) {
  LogBytes("Received from modem port ", bytes,
           "Received " + std::to_string(bytes.size()) + " bytes from modem port");
  if (const Machine sm = GetMachine())
    sm->Input_ReceivedLLData(bytes);
}

void HydrolinkController::ReceivedPseudoPortSerialData(const ByteArray &bytes) {
  // Read once, so that the log line and the decision agree even if ranging starts or stops in
  // between. While ranging is on, bytes are discarded in this direction and, in
  // MachineEventPassthruData, in the other.
  const bool ranging = rangingActive;
  LogBytes(std::string("Received from pseudo-port ") + (ranging ? "(ignored) " : ""), bytes,
           "Received " + std::to_string(bytes.size()) + " bytes from pseudo-port" +
               (ranging ? " (ignored)" : ""));
  if (ranging)
    return;
  if (const Machine sm = GetMachine())
    sm->Input_SendPassthruData(bytes);
}

void HydrolinkController::MachineEventPassthruData(const ByteArray &bytes) {
  const bool ranging = rangingActive;
  if (logger.LogEnabled(Logger::LT_DEBUG))
    logger.Write(Logger::LT_DEBUG,
                 (std::string("Received pass thru data from modem") + (ranging ? "(ignored)" : "") +
                  ">: " + bytes.ToStringSplitView())
                     .c_str());
  if (ranging)
    return;
  std::shared_ptr<TarvoFramework::PseudoTerminalMaster> terminal;
  {
    Lock lock(partsMutex);
    terminal = pseudoTerminal;
  }
  if (terminal)
    WriteToLink(*terminal, bytes);
}

void HydrolinkController::WriteToLink(TarvoFramework::ISerialPort &terminal,
                                      const ByteArray &bytes) {
  // This runs on the machine's own thread, which must never wait for the link's reader. A
  // writeable pseudo-terminal takes at least one byte without waiting, so bytes go one at a
  // time while it has room; pass-through data comes at the acoustic link's slow rate.
  std::size_t written = 0;
  try {
    for (; written < bytes.size(); ++written) {
      bool readable = false, writeable = true;
      // A timeout of zero makes this a poll. With 10 bytes to write and room for 4, the fifth poll
      // finds no room, written stays at 4 and the other 6 are counted as dropped.
      terminal.WaitForPortState(boost::posix_time::milliseconds(0), readable, writeable, false);
      if (!writeable || terminal.Write(ByteArray(&bytes[written], 1)) != 1)
        break;
    }
  } catch (const std::exception &error) {
    Log(Logger::LT_ERROR,
        "Writing to the link pseudo-terminal failed: " + DescribeException(error));
  }
  if (written == bytes.size()) {
    // The exchange returns the old value, so the notice appears once, at the first block that fits
    // after a loss. The byte count is not reset, so it covers earlier episodes as well.
    if (linkDropping.exchange(false))
      Log(Logger::LT_NOTICE, "The link pseudo-terminal is read again; " +
                                 std::to_string(linkBytesDropped.load()) +
                                 " bytes from the modem were dropped in all");
    return;
  }
  linkBytesDropped += bytes.size() - written;
  if (!linkDropping.exchange(true))
    Log(Logger::LT_ERROR, "The link pseudo-terminal " + settings.GetSymLinkName() +
                              " is not read: dropping data from the modem until it is");
}

void HydrolinkController::MachineActionSendLLData(const ByteArray &bytes) {
  LogBytes("Write to port ", bytes, "Write " + std::to_string(bytes.size()) + " bytes to port");
  modemPort.Write(bytes);
}

// Hands bytes to the machine by the same input as the pseudo-terminal's data, but without the
// ranging test: these are passed on while ranging is active too. With no machine they are dropped.
void HydrolinkController::TransmitData(const ByteArray &bytes) {
  LogBytes("Transmit data ", bytes, "Transmit " + bytes.ToString() + " data bytes");
  if (const Machine sm = GetMachine())
    sm->Input_SendPassthruData(bytes);
}

// The machine's other actions and events

void HydrolinkController::MachineActionBreak(uint32_t ms) {
  Log(Logger::LT_INFO, "Break for " + std::to_string(ms) + "ms");
  modemPort.SetBreak(boost::posix_time::milliseconds(ms));
}

void HydrolinkController::MachineActionSetModemPower(bool on) {
  if (on)
    PowerOn();
  else
    PowerOff();
}

void HydrolinkController::MachineEventCommandComplete(int32_t cookie, const std::string &what,
                                                      const std::string &result,
                                                      Exceptions::ExceptionTypes code,
                                                      const std::string &message) {
  // The exception type is reduced to 1 for a failure and 0 for success; what went wrong shows only
  // in the message.
  Log(Logger::LT_INFO, "Command complete for #" + std::to_string(cookie) + " '" + what + "' : '" +
                           result + "' (" + (code != Exceptions::None ? "1" : "0") + "/" + message +
                           ")");
}

void HydrolinkController::MachineEventStateTransition(int from, int to) {
  Log(Logger::LT_INFO, "State transition from " + HydrolinkCommSM::StateToString(from) + " to " +
                           HydrolinkCommSM::StateToString(to));
}

void HydrolinkController::PowerOn() {
  SwitchPower(true);
}

void HydrolinkController::PowerOff() {
  SwitchPower(false);
}

// Both verbs are handed over whichever way the switch goes, because the power switch keeps the
// power-off verb ready while the modem is on. A missing verb is a normal setup and is logged at
// debug level; a nonzero wait status gives a warning and no exception, so callers do not learn of
// it.
void HydrolinkController::SwitchPower(bool on) {
  const std::string &verb = on ? settings.GetPowerOnVerb() : settings.GetPowerOffVerb();
  const std::string what = on ? "power on" : "power off";
  if (!verb.empty())
    Log(Logger::LT_INFO, "Executing '" + verb + "' for " + what);
  const TarvoFramework::PowerResult result =
      powerSwitch.Switch(on, settings.GetPowerOnVerb(), settings.GetPowerOffVerb());
  if (result.outcome == TarvoFramework::PowerResult::Outcome::NoVerb)
    Log(Logger::LT_DEBUG, "No " + what + " verb was defined");
  else if (result.WaitStatus() != 0)
    Log(Logger::LT_WARNING, std::string(on ? "Power on" : "Power off") + " verb '" + verb +
                                "' returned " + std::to_string(result.WaitStatus()) +
                                result.Note());
}

// Timers

void HydrolinkController::MachineActionStartTimer(uint32_t ms, int32_t cookie) {
  Log(Logger::LT_INFO,
      "Start timer " + std::to_string(cookie) + " for " + std::to_string(ms) + "ms");
  auto *timer = new CookieTimer(cookie, ms, false, true);
  // The raw pointer is an identity for comparing and is not dereferenced. It tells this timer from
  // an earlier or later one with the same cookie.
  MachineTimer entry{
      timer, {}, timer->SubscribeTimerExpired([this](Timer &expired) { TimerExpired(expired); })};
  MachineTimer replaced;
  {
    Lock lock(rangingMutex);
    // The index creates an empty entry for a new cookie, so replaced.timer is null then. It is
    // also null for a timer whose insert has not returned; that start will find itself no longer
    // current and remove its own timer.
    replaced = timerMap[cookie];
    timerMap[cookie] = entry;
  }
  if (replaced.timer)
    timers.RemoveTimer(replaced.timer);
  // The collection fires its timers under its own lock, and the expiry takes the ranging
  // mutex: inserting while holding that mutex could deadlock.
  const boost::shared_ptr<Timer> inserted = timers.InsertTimer(timer);
  bool current;
  {
    Lock lock(rangingMutex);
    const auto found = timerMap.find(cookie);
    current = found != timerMap.end() && found->second.identity == timer;
    if (current)
      found->second.timer = inserted;
  }
  if (!current) // stopped, replaced or expired meanwhile
    timers.RemoveTimer(inserted);
}

void HydrolinkController::MachineActionStopTimer(int32_t cookie) {
  MachineTimer stopped;
  {
    Lock lock(rangingMutex);
    const auto found = timerMap.find(cookie);
    if (found == timerMap.end())
      return;
    stopped = found->second;
    timerMap.erase(found);
  }
  // Null when the timer's insert has not returned yet. Erasing the entry is enough in that case,
  // as MachineActionStartTimer then finds it gone and removes the timer itself.
  if (stopped.timer)
    timers.RemoveTimer(stopped.timer);
}

void HydrolinkController::TimerExpired(Timer &timer) {
  auto *withCookie = dynamic_cast<CookieTimer *>(&timer);
  if (!withCookie)
    return;
  const int32_t cookie = withCookie->GetData();
  {
    Lock lock(rangingMutex);
    const auto found = timerMap.find(cookie);
    // A timer that was replaced may already be firing. Without the identity test its expiry would
    // erase the new timer's entry and send the machine a timeout that is not due.
    if (found == timerMap.end() || found->second.identity != &timer) {
      Log(Logger::LT_DEBUG,
          "Timer " + std::to_string(cookie) + " expired (not found or wrong version)");
      return;
    }
    Log(Logger::LT_INFO, "Timer " + std::to_string(cookie) + " expired");
    timerMap.erase(found);
  }
  // Done after rangingMutex is released, as the lock order demands. The cookie was copied out
  // earlier, so nothing below reads the timer after its removal.
  timers.RemoveTimer(&timer);
  if (const Machine sm = GetMachine())
    sm->Input_Timeout(cookie);
}

void HydrolinkController::ClearTimers() {
  // Swapping the map out lets the timers be removed without rangingMutex, and an expiry that comes
  // late finds no entry and does nothing.
  decltype(timerMap) cleared;
  {
    Lock lock(rangingMutex);
    cleared.swap(timerMap);
  }
  for (auto &entry : cleared)
    if (entry.second.timer)
      timers.RemoveTimer(entry.second.timer);
  // An expiry already firing has left the map; the collection fires under its own lock, so
  // taking that lock once waits for it to end before the controller goes away.
  boost::unique_lock<TarvoFramework::ILockableConcept> firing(timers);
}

// Ranging

void HydrolinkController::EveryMinuteThread() {
  Log(Logger::LT_NOTICE, "Starting every-minute thread");
  float base = TarvoFramework::GetSystemUpTimeSeconds();
  for (;;) {
    const float elapsed = TarvoFramework::GetSystemUpTimeSeconds() - base;
    unsigned waitMS = 0;
    if (elapsed >= 60.0f) {
      try {
        EveryMinute();
      } catch (const std::exception &error) {
        Log(Logger::LT_ERROR, "Every-minute thread caught " + DescribeException(error));
      } catch (...) {
        Log(Logger::LT_ERROR, "Every-minute thread caught a generic exception");
      }
      base += 60.0f; // late calls are caught up rather than shifting the schedule
    } else {
      waitMS = static_cast<unsigned>(std::floor((60.0f - elapsed) * 1000.0f));
      if (waitMS != 0)
        Log(Logger::LT_DEBUG, "Every-minute thread sleeping for " + std::to_string(waitMS) + "ms");
    }
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    // Also tested with a wait of zero, so a backlog of late rounds does not hold up TakeDown,
    // which posts the semaphore and then joins this thread.
    if (stop.AcquireFor(wake, std::chrono::milliseconds(waitMS)) || stop.Requested())
      break; // the program's stop ends the thread as its owner's does
  }
  Log(Logger::LT_NOTICE, "Exiting every-minute thread");
}

void HydrolinkController::EveryMinute() {
  HydrolinkCommandPtr reading;
  {
    Lock lock(rangingMutex);
    // With an interval of 5, a reading sets the countdown to 5; the next four calls bring it to 1
    // and return, and the fifth reaches 0 and reads again. An interval of 0 takes no readings.
    if (rangingCountdown != 0)
      --rangingCountdown;
    if (!rangingActive || rangingMinutes == 0 || rangingCountdown != 0)
      return;
    // Reset before the command is parsed, so a parse that throws is tried again after a full
    // interval and not at the next minute.
    rangingCountdown = static_cast<int32_t>(rangingMinutes);
    const TarvoFramework::CmdLineParser tokens(std::string(categoryBAM) + " " + cmdREADRANGE + " " +
                                               std::to_string(rangingAddress));
    reading = BAMReadRangeCommand::Parse(*this, tokens, logger, settings.GetEveryMinutePrivilege());
  }
  try {
    // Runs the reading on this thread instead of queueing it. It is called without rangingMutex,
    // since commandMutex has to be taken before that one.
    CQItemProcessed(reading);
  } catch (...) {
    // a failed reading still reports an event, filled from empty output
  }
  std::string output;
  try {
    output = reading->GetResult();
  } catch (const std::exception &) {
    output.clear();
  }
  std::shared_ptr<HydrolinkRangeTelemetryEvent> event;
  try {
    event = std::make_shared<HydrolinkRangeTelemetryEvent>(
        settings.GetRangeTelemetryEventSettings(), broker);
    event->SetFromCommandOutput(output);
    std::ostringstream described;
    event->Describe(described);
    Log(Logger::LT_INFO, "Created ranged telemetry event " + described.str());
  } catch (const std::exception &error) {
    Log(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(error)) + " (" +
                              error.what() + ") while creating ranged telemetry");
  }
  // Reached when the event could not be constructed. If filling or describing it failed, the
  // pointer is already set and that event is reported as it stands.
  if (!event) {
    Log(Logger::LT_INFO, "Creating blank ranged telemetry");
    event = std::make_shared<HydrolinkRangeTelemetryEvent>(
        settings.GetRangeTelemetryEventSettings(), broker);
  }
  try {
    // The slots run on the calling thread with neither rangingMutex nor commandMutex held by this
    // method. An exception from one slot ends the signal call, so slots after it are not called
    // for this event.
    reportRangedTelemetrySignal(*this, event);
  } catch (const std::exception &error) {
    Log(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(error)) + " (" +
                              error.what() + ") while reporting ranged telemetry");
  }
}

TarvoFramework::SignalConnection
HydrolinkController::SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(receivedDataSignal, slot);
}

TarvoFramework::SignalConnection HydrolinkController::SubscribeReportRangedTelemetrySignal(
    const ReportRangedTelemetrySignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(reportRangedTelemetrySignal, slot);
}

TarvoFramework::SignalConnection
HydrolinkController::SubscribeStateChangeSignal(const StateChangeSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(stateChangeSignal, slot);
}

} // namespace Hydrolink
} // namespace Brinewright
