#include "TRX4Controller.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/StopSerialListener.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/make_shared.hpp>

#include <cstdlib>

namespace Brinewright {
namespace Tagreceiver {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

timeval Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now;
}

// The start-up command sequence after the wake-up: the text of its log
// lines and the command it sends.
struct StudyStep {
  const char *name;
  std::function<int(TRX4Controller &)> send;
};

} // namespace

bool StartsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TRX4Controller::TRX4Controller(const TRX4ControllerSettings &settings,
                               TarvoFramework::IObjectBroker &broker, Logger &logger,
                               const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                               const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                               DialoguePauses pauses, TarvoFramework::SerialPortFactory openPort)
    : TRX4ControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber), settings(settings),
      pauses(pauses), openPort(std::move(openPort)), commandPrefix(settings.TRX4cmdPrefix),
      powerSwitch(broker.Stop(), "the tag receiver's power") {}

TRX4Controller::~TRX4Controller() {
  try {
    Shutdown();
  } catch (...) {
    // Nothing may leave a destructor.
  }
  StopDialogue(); // also when Initialize failed half-way
}

void TRX4Controller::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

// ---- Life ---------------------------------------------------------------------------

void TRX4Controller::Initialize() {
  TRX4ControllerTemplate::Initialize();
  try {
    Clear(responses);
    Clear(reports);
    {
      Lock guard(portMutex);
      port = openPort(settings.GetSerialPortSettings(), logger);
      // The splitter before the listener, so that no block arrives without it.
      lineMachine = boost::make_shared<TarvoFramework::LineMachine>();
      listener = boost::make_shared<TarvoFramework::SerialListener>(
          *port, settings.GetSerialListenerSettings(), logger);
      listenerConnection =
          listener->Subscribe([this](TarvoFramework::SerialListener &l, const ByteArray &bytes) {
            OnSerialReceive(l, bytes);
          });
      lineStateConnection = listener->SubscribeLine(
          [this](TarvoFramework::SerialListener &, const std::string &fault) { OnLine(fault); });
      // A line the line cuts short is dropped, never joined to the next one.
      cutConnection = TarvoFramework::FollowCuts(*listener, *lineMachine);
      listener->Initialize();
    }
    {
      std::lock_guard<std::mutex> guard(dialogueMutex);
      stopRequested = false;
      studyAgain = false;
    }
    dialogue = std::thread([this] { TRX4comm(); });
    running = true;
  } catch (...) {
    ReleaseInput();
    try {
      TRX4ControllerTemplate::Shutdown();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

void TRX4Controller::Shutdown() {
  if (!running.exchange(false))
    return;
  StopDialogue();
  ReleaseInput();
  PowerOff();
  try {
    TRX4ControllerTemplate::Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, std::string("Stopping the command worker failed: ") + e.what());
  }
}

void TRX4Controller::ReleaseInput() {
  boost::shared_ptr<TarvoFramework::SerialListener> stopping;
  {
    Lock guard(portMutex);
    listenerConnection.reset();
    lineStateConnection.reset();
    cutConnection.reset();
    stopping.swap(listener);
  }
  // Outside the lock: the listener thread may be feeding a line.
  Tidings::StopSerialListener(stopping, logger);
  Lock guard(portMutex);
  port.reset();
}

void TRX4Controller::OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) {
  position.Note(sample);
}

void TRX4Controller::OnShutdownEvent() {
  Shutdown();
}

// ---- Input ----------------------------------------------------------------------------

void TRX4Controller::OnSerialReceive(TarvoFramework::SerialListener &, const ByteArray &bytes) {
  boost::shared_ptr<TarvoFramework::LineMachine> lines;
  {
    Lock guard(portMutex);
    lines = lineMachine;
  }
  if (!lines)
    return;
  std::vector<std::string> finished;
  std::string opening;
  // The first line after an opening may be a detection's tail: it is no detection, but it may be
  // the answer to the command the dialogue sent at once.
  if (lines->Feed(bytes, finished, &opening)) {
    if (IsTagDetection(opening))
      Log(Logger::LT_DEBUG, "The first line after the opening may be a detection's tail: dropped");
    else
      OnLineReceive(opening);
  }
  for (const std::string &line : finished)
    OnLineReceive(line);
}

void TRX4Controller::OnLineReceive(const std::string &line) {
  if (IsTagDetection(line)) {
    Logger::Locked(logger)->Write(Logger::LT_INFO, ("TRX4rx," + line).c_str());
    ReportQueueEntry entry;
    entry.line = line;
    entry.receiptTime = Now();
    const Tidings::LastPosition::Fix fix = position.LastOr({});
    entry.latitude = fix.latitude;
    entry.longitude = fix.longitude;
    Push(reports, entry);
  } else {
    // A receiver left in a chatty mode sends status lines without end.
    Logger::Locked(logger)->Write(Logger::LT_DEBUG, ("TRX4rx," + line).c_str());
    Push(responses, line);
  }
  WakeDialogue();
}

template <class T> void TRX4Controller::Push(BoundedInput<T> &input, const T &item) {
  // The listener thread is the only writer: once the oldest line is gone there is room.
  bool dropped = false;
  T oldest;
  while (!input.queue.Write(item, 0, false))
    dropped = input.queue.ReadTest(oldest) || dropped;
  if (!dropped)
    return;
  ++input.totalDrops;
  if (input.episodeDrops.fetch_add(1) == 0)
    Log(Logger::LT_WARNING, std::string("The TRX4 ") + input.what + " queue is full (" +
                                std::to_string(input.bound) + "): dropping its oldest lines");
}

template <class T> bool TRX4Controller::Take(BoundedInput<T> &input, T &out) {
  const bool taken = input.queue.ReadTest(out);
  if (input.queue.IsEmpty())
    EndDropEpisode(input);
  return taken;
}

template <class T> void TRX4Controller::Clear(BoundedInput<T> &input) {
  input.queue.Clear();
  EndDropEpisode(input);
}

template <class T> void TRX4Controller::EndDropEpisode(BoundedInput<T> &input) {
  const unsigned dropped = input.episodeDrops.exchange(0);
  if (dropped > 0)
    Log(Logger::LT_WARNING, std::string("The TRX4 ") + input.what + " queue dropped " +
                                std::to_string(dropped) + " lines");
}

unsigned TRX4Controller::QueuedLines() const {
  return responses.queue.Size() + reports.queue.Size();
}

unsigned TRX4Controller::DroppedLines() const {
  return responses.totalDrops + reports.totalDrops;
}

bool TRX4Controller::IsTagDetection(const std::string &line) const {
  std::size_t fields = 1;
  std::size_t fourth = std::string::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ',')
      continue;
    ++fields;
    if (fields == 4)
      fourth = i + 1;
  }
  return fields >= 6 && StartsWith(line.substr(fourth), settings.TagPrefix);
}

boost::shared_ptr<boost::signals2::scoped_connection>
TRX4Controller::SubscribeReportedTag(const ReportedTagSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(reportedTagSignal, slot);
}

// ---- Power and receiver commands ------------------------------------------------------

int TRX4Controller::SwitchPower(bool on) {
  const TarvoFramework::PowerResult result =
      powerSwitch.Switch(on, settings.powerOnVerb, settings.powerOffVerb);
  if (result.outcome == TarvoFramework::PowerResult::Outcome::NoVerb)
    return 0;
  Log(Logger::LT_INFO, std::string(on ? "Power ON" : "Power OFF") + " returned status " +
                           std::to_string(result.WaitStatus()) + result.Note());
  return result.WaitStatus();
}

int TRX4Controller::PowerOn() {
  return SwitchPower(true);
}

int TRX4Controller::PowerOff() {
  return SwitchPower(false);
}

int TRX4Controller::Send(const std::string &text) {
  boost::shared_ptr<TarvoFramework::ISerialPort> line;
  {
    Lock guard(portMutex);
    line = port;
  }
  if (!line)
    return -1; // released by Shutdown
  try {
    return line->Write(text);
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, std::string("Writing to the receiver failed: ") + e.what());
    return -1;
  }
}

int TRX4Controller::SendCommandWord(const std::string &word) {
  return Send(commandPrefix + word + "\r");
}

int TRX4Controller::TRX4cmdWakeup() {
  return Send("\r");
}
int TRX4Controller::TRX4cmdStop() {
  return SendCommandWord("STOP");
}
int TRX4Controller::TRX4cmdStart() {
  return SendCommandWord("START");
}
int TRX4Controller::TRX4cmdRTMprofile(int profile, int interval) {
  return SendCommandWord("RTMPROFILE=" + std::to_string(profile) +
                         ",SI=" + std::to_string(interval));
}
int TRX4Controller::TRX4cmdRTMautoErase(int count) {
  return SendCommandWord("RTMAUTOERASE=" + std::to_string(count));
}
int TRX4Controller::TRX4cmdRTM232() {
  return SendCommandWord("RTM232");
}
int TRX4Controller::TRX4cmdQuit() {
  return SendCommandWord("QUIT");
}

int TRX4Controller::TRX4startStudy() {
  Log(Logger::LT_INFO, "Sending Wakeup to TRX4");
  if (TRX4cmdWakeup() < 0)
    Log(Logger::LT_INFO, "Error sending Wakeup to TRX4");
  if (!Pause(pauses.afterWakeup))
    return -1;
  Clear(responses);

  static const StudyStep steps[] = {
      {"STOP", [](TRX4Controller &c) { return c.TRX4cmdStop(); }},
      {"START", [](TRX4Controller &c) { return c.TRX4cmdStart(); }},
      {"RTMPROFILE=0,SI=600", [](TRX4Controller &c) { return c.TRX4cmdRTMprofile(0, 600); }},
      {"RTMAUTOERASE=10", [](TRX4Controller &c) { return c.TRX4cmdRTMautoErase(10); }},
      {"RTM232", [](TRX4Controller &c) { return c.TRX4cmdRTM232(); }},
      {"QUIT", [](TRX4Controller &c) { return c.TRX4cmdQuit(); }},
  };
  int result = -1;
  studyAnswered = 0;
  for (const StudyStep &step : steps) {
    if (StopRequested())
      return -1;
    Log(Logger::LT_INFO, std::string("Sending ") + step.name + " to TRX4");
    result = step.send(*this);
    std::string answer;
    const bool answered = result >= 0 &&
                          WaitFor([this] { return !responses.queue.IsEmpty(); },
                                  std::chrono::milliseconds(settings.TRX4responseDelay)) &&
                          Take(responses, answer);
    if (!answered) {
      Log(Logger::LT_INFO, std::string("Error sending ") + step.name + " to TRX4");
      result = -1;
    } else {
      ++studyAnswered;
    }
  }
  return result;
}

void TRX4Controller::SetUpReceiver() {
  if (switchedOffUnanswered) {
    PowerOn();
    switchedOffUnanswered = false;
    if (!Pause(pauses.beforeStartStudy))
      return;
  }
  TRX4startStudy();
  if (studyAnswered > 0 || StopRequested())
    return;
  // Nobody waits for this start: the log is where it is told.
  Log(Logger::LT_ERROR, "The tag receiver on " + settings.GetSerialPortSettings().GetPortName() +
                            " did not answer its set-up: no answer to STOP, START, "
                            "RTMPROFILE=0,SI=600, RTMAUTOERASE=10, RTM232 or QUIT within " +
                            std::to_string(settings.TRX4responseDelay) +
                            " ms each; it is switched off again");
  PowerOff();
  switchedOffUnanswered = true;
}

// ---- Dialogue thread ------------------------------------------------------------------

void TRX4Controller::TRX4comm() {
  try {
    if (Pause(pauses.beforePowerOn)) {
      PowerOn();
      if (Pause(pauses.beforeStartStudy))
        SetUpReceiver();
    }
  } catch (const std::exception &e) {
    // The report loop still runs: detections are worth delivering without a fresh set-up.
    Log(Logger::LT_ERROR, std::string("The TRX4 start dialogue failed: ") + e.what());
  }
  while (!StopRequested()) {
    try {
      if (StudyAgainAsked()) {
        Log(Logger::LT_INFO, "The TRX4's line is back: sending the start-up sequence again");
        SetUpReceiver();
        continue;
      }
      ReportCycle();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, std::string("The TRX4 report loop failed: ") + e.what());
      Pause(std::chrono::seconds(1)); // no tight loop on a lasting fault
    }
  }
  DeliverQueuedAtStop();
}

// The throttle paces reports while the program runs; at the stop the detections already queued
// go at once (the program's event queue keeps them for the event manager), so that none is lost
// with the process. Only those queued at the stop: a receiver that keeps talking cannot hold the
// stop.
void TRX4Controller::DeliverQueuedAtStop() {
  const unsigned queued = reports.queue.Size();
  unsigned delivered = 0;
  ReportQueueEntry entry;
  while (delivered < queued && Take(reports, entry)) {
    Deliver(entry);
    ++delivered;
  }
  if (delivered > 0)
    Log(Logger::LT_INFO,
        "Delivered " + std::to_string(delivered) + " queued TRX4 tag reports at the stop");
}

void TRX4Controller::ReportCycle() {
  Clear(responses);
  ReportQueueEntry entry;
  // A period of 0 would spin: it throttles nothing, so it waits as unthrottled does.
  // A returned line ends the wait: the start-up sequence goes first, the period starts again.
  if (settings.ReportChokeMethod == 1 && settings.ReportDelaySeconds > 0) {
    if (WaitFor([this] { return studyAgain; }, std::chrono::seconds(settings.ReportDelaySeconds)) ||
        StopRequested())
      return;
  } else if (!WaitFor([this] { return !reports.queue.IsEmpty() || studyAgain; },
                      std::chrono::milliseconds::max()) ||
             StudyAgainPending()) {
    return;
  }
  if (Take(reports, entry))
    Deliver(entry);
}

void TRX4Controller::Deliver(const ReportQueueEntry &entry) {
  try {
    reportedTagSignal(entry.line, entry.receiptTime, entry.latitude, entry.longitude);
    return;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "TRX4 tag report dropped (" + Tidings::RunTimeTypeName(typeid(e)) + ": " +
                              e.what() + "): " + entry.line);
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR,
        "TRX4 tag report dropped (" + TarvoFramework::DecodeCORBAException(e) + "): " + entry.line);
  }
}

bool TRX4Controller::WaitFor(const std::function<bool()> &condition,
                             std::chrono::milliseconds limit) {
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  std::unique_lock<std::mutex> lock(dialogueMutex);
  auto done = [&] { return stopRequested || condition(); };
  if (limit == std::chrono::milliseconds::max())
    stop.Wait(lock, dialogueWake, done);
  else
    stop.WaitFor(lock, dialogueWake, limit, done);
  return !stopRequested && !stop.Requested() && condition();
}

bool TRX4Controller::Pause(std::chrono::milliseconds length) {
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  std::unique_lock<std::mutex> lock(dialogueMutex);
  stop.WaitFor(lock, dialogueWake, length, [this] { return stopRequested; });
  return !stopRequested && !stop.Requested();
}

// Runs on the listener's thread: the dialogue thread alone writes to the port.
void TRX4Controller::OnLine(const std::string &fault) {
  if (!fault.empty())
    return;
  {
    std::lock_guard<std::mutex> guard(dialogueMutex);
    studyAgain = true;
  }
  dialogueWake.notify_all();
}

bool TRX4Controller::StudyAgainAsked() {
  std::lock_guard<std::mutex> guard(dialogueMutex);
  const bool asked = studyAgain;
  studyAgain = false;
  return asked;
}

bool TRX4Controller::StudyAgainPending() const {
  std::lock_guard<std::mutex> guard(dialogueMutex);
  return studyAgain;
}

bool TRX4Controller::StopRequested() const {
  // The program's stop ends the dialogue as well, before it reaches this controller.
  std::lock_guard<std::mutex> guard(dialogueMutex);
  return stopRequested || TarvoFramework::StopWait::Process().Requested();
}

void TRX4Controller::WakeDialogue() {
  // Taken and released so that a waiter between its check and its wait is not missed.
  { std::lock_guard<std::mutex> guard(dialogueMutex); }
  dialogueWake.notify_all();
}

void TRX4Controller::StopDialogue() {
  {
    std::lock_guard<std::mutex> guard(dialogueMutex);
    stopRequested = true;
  }
  dialogueWake.notify_all();
  if (!dialogue.joinable())
    return;
  if (dialogue.get_id() == std::this_thread::get_id())
    dialogue.detach(); // a slot of the reported-tag signal shut us down: the loop ends by itself
  else
    dialogue.join();
}

} // namespace Tagreceiver
} // namespace Brinewright
