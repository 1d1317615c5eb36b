/*
 * Drives a fluorometer on a serial line: opens and powers it, records its data lines in a raw
 * file, computes concentration and temperature, and passes samples and headers to subscribers.
 * Received bytes enter at OnSerialReceive, become lines, and go through ReceiveDataString to
 * HandleDataLine and then to the handlers of a waiting command. Commands run under dialogueMutex,
 * which keeps the command worker, the start-up and the minute thread from talking to the
 * instrument at once. stateMutex guards readings, header, calibration and selection; portMutex
 * guards the port and listener pointers. Initialize builds this up, and Shutdown stops the minute
 * thread, then the worker, then the line.
 */
#include "ChlorosenseController.h"

#include "ChlorosenseCalibrationCommands.h"
#include "ChlorosenseInstrumentCommands.h"
#include "ChlorosenseLoopTest.h"
#include "ChlorosenseSelectCommands.h"

#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/process/RunProgram.h"
#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ShellQuote.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/SensorControllerRunFileCmd.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Logger;
typedef Tidings::SensorControllerExceptions ControllerExceptions;
namespace fs = std::filesystem;

// Column names that TarFile writes when the raw file does not exist yet. WriteFile supplies the
// two position columns in front of each line; the remaining names describe the instrument's own
// text.
const char *const ChlorosenseController::rawFileHeader =
    "Latitude,Longitude,SysDate,SysTime,Temperature,Reference,Signal,Checksum";

namespace {

// Local time to the second, for example "20240305_140709". Two calls within one second give the
// same text, which is why TarFile still looks for a free name.
std::string RollStamp(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

} // namespace

// When the clock cannot be read the result is time zero, not an undefined value.
timeval ChlorosenseController::SystemClock() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    now = timeval{};
  return now;
}

// Nothing is opened or started here; that is left to Initialize. The raw file name is copied out
// of the settings because SetRawFileName can change it while running.
ChlorosenseController::ChlorosenseController(
    const ChlorosenseControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
    Logger &logger, const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
    const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber, Clock clock,
    TarvoFramework::SerialPortFactory openPort)
    : ChlorosenseControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber),
      settings(settings), clock(std::move(clock)), openPort(std::move(openPort)),
      rawFileName(settings.GetRawFileName()) {}

ChlorosenseController::~ChlorosenseController() {
  try {
    // Covers an owner that did not call Shutdown itself. After an earlier Shutdown this finds the
    // thread, the worker flag and the port already taken and has little left to do.
    Shutdown();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void ChlorosenseController::Log(Logger::LogType type, const std::string &text) {
  // The logger stays locked for this one write, so messages from the listener, worker and minute
  // threads do not mix.
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

// ---- Life cycle -----------------------------------------------------------------

void ChlorosenseController::Initialize() {
  {
    // Clears what an earlier Shutdown left set; otherwise Pause would end at once after a restart.
    std::lock_guard<std::mutex> guard(stopMutex);
    stopping = false;
  }
  ChlorosenseControllerTemplate::Initialize();
  // Set after the base has started, so that Shutdown does not try to stop a worker that never came
  // up.
  templateStarted = true;
  try {
    // Commands queued meanwhile wait until the instrument has been set up.
    std::lock_guard<std::recursive_mutex> dialogue(dialogueMutex);
    {
      std::lock_guard<std::mutex> guard(portMutex);
      port = TarvoFramework::OpenLine(openPort, settings.GetSerialPortSettings(), logger);
      listener = boost::make_shared<TarvoFramework::SerialListener>(
          *port, settings.GetSerialListenerSettings(), logger);
      // Created before the subscriptions below, because OnSerialReceive drops bytes while there is
      // no line machine.
      lineMachine = boost::make_shared<TarvoFramework::LineMachine>();
      // The handlers are connected before listener->Initialize(), so that whatever the listener
      // delivers from its start has somewhere to go.
      listenerConnection = listener->Subscribe(
          [this](TarvoFramework::SerialListener &l, const TarvoFramework::ByteArray &bytes) {
            OnSerialReceive(l, bytes);
          });
      lineStateConnection = listener->SubscribeLine(
          [this](TarvoFramework::SerialListener &, const std::string &fault) { OnLine(fault); });
      // A line the line cuts short is dropped, never joined to the next one.
      cutConnection = TarvoFramework::FollowCuts(*listener, *lineMachine);
    }
    // Called with portMutex released: that mutex is not recursive, and Send needs it.
    listener->Initialize();
    // Off and then on gives a power cycle when the recorded state is on. When it is already off,
    // PowerOff returns 0 without running a verb. A failed PowerOff skips PowerOn.
    if (PowerOff() == -1 || PowerOn() == -1)
      throw std::runtime_error("Power on failed");
    // Shutdown posts this semaphore. A post left over from an earlier run would end the new minute
    // thread at its first wait, so the count is cleared before the thread exists.
    threadSemaphore.SetCount(0);
    {
      std::lock_guard<std::recursive_mutex> guard(stateMutex);
      // The thread may start at once, but its header request needs dialogueMutex, which is held
      // here until the set-up is over.
      everyMinuteThread = boost::make_shared<boost::thread>([this] { EveryMinuteThread(); });
      selectExport = boost::make_shared<ChlorosenseSelectExport>(settings, logger, upTime);
    }
    // The file is read into a private object and published afterwards, so other threads neither
    // wait for the disk nor see half-loaded constants.
    auto loaded = boost::make_shared<ChlorosenseCalibrationSettings>();
    loaded->Load(settings.GetCalibrationFileName(), false);
    {
      std::lock_guard<std::recursive_mutex> guard(stateMutex);
      calibration = loaded;
    }
    // RunOwnCommand locks dialogueMutex again, which works because it is recursive. A failure
    // reported through GetResult is logged there and does not stop the set-up.
    GetVersion();
    GetHeaderInfo();
    DisplayCalibConstants();
    // Before acquisition starts, this creates a missing raw file with its header line or rolls one
    // that is already over the size limit.
    TarFile(GetRawFileName());
    Log(Logger::LT_INFO, "Initialization is done");
    if (settings.GetAutoStart()) {
      Start();
      Log(Logger::LT_INFO, "Auto-start acquiring data");
    }
  } catch (...) {
    // The dialogue guard was declared inside the try block, so it is already released here. That
    // matters: Shutdown joins the minute thread and stops the worker, and either may be waiting
    // for that mutex.
    Shutdown();
    throw;
  }
}

// Can be called repeatedly and on a half-finished Initialize: the thread, the worker flag and the
// port are each taken by swap or exchange, so a later call finds them empty.
void ChlorosenseController::Shutdown() {
  {
    // The flag changes under the mutex Pause waits with; otherwise the notification could fall
    // between Pause's check and its sleep and be lost.
    std::lock_guard<std::mutex> guard(stopMutex);
    stopping = true;
  }
  stopRequested.notify_all();
  // Wakes the minute thread from its wait, which it takes as the order to leave.
  threadSemaphore.Post();
  boost::shared_ptr<boost::thread> thread;
  {
    // The pointer is taken under the lock but joined after its release, because the minute thread
    // itself locks stateMutex and could not finish while this thread held it.
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    thread.swap(everyMinuteThread);
  }
  if (thread)
    thread->join();
  // Commands already queued still run, with the line still open.
  if (templateStarted.exchange(false)) {
    // exchange returns true to a single caller, so the base is shut down once per start even when
    // Shutdown is called from several places.
    try {
      ChlorosenseControllerTemplate::Shutdown();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "Shutdown of the command worker failed: " + DescribeException(e));
    }
  }
  CloseLine();
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  // Dropped last, when the worker and the listener that use them have been told to stop. Code
  // still holding a pointer from Selection() or Calibration() keeps its object alive.
  selectExport.reset();
  calibration.reset();
}

// Waits for the given time but ends early on this controller's stop or the process-wide one. A
// negative length counts as zero.
bool ChlorosenseController::Pause(long seconds) {
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  std::unique_lock<std::mutex> lock(stopMutex);
  return !stop.WaitFor(lock, stopRequested, std::chrono::seconds(std::max(seconds, 0L)),
                       [&] { return stopping || stop.Requested(); });
}

// Takes the port and listener out under portMutex and shuts them down without it. From the swap
// on, Send finds no port and throws NotReady.
void ChlorosenseController::CloseLine() {
  // Declared before the listener so that it is destroyed after it: the listener was built on
  // *port.
  boost::shared_ptr<TarvoFramework::ISerialPort> closing;
  // This local is the listener and hides the member flag of the same name inside this method.
  boost::shared_ptr<TarvoFramework::SerialListener> stopping;
  {
    std::lock_guard<std::mutex> guard(portMutex);
    closing.swap(port);
    stopping.swap(listener);
  }
  if (stopping) {
    try {
      stopping->Shutdown();
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING, "Serial listener shutdown failed: " + DescribeException(e));
    }
  }
  // The listener thread has ended: nothing delivers lines any more.
  listenerConnection.reset();
  lineStateConnection.reset();
  cutConnection.reset();
  // Goes after cutConnection, which was made against this object.
  lineMachine.reset();
  if (closing) {
    try {
      // The port is closed after the listener's shutdown, so that the listener is not left reading
      // from a closed port.
      closing->Close(false);
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING, "Closing the serial port failed: " + DescribeException(e));
    }
  }
}

void ChlorosenseController::OnShutdownEvent() {
  Shutdown();
}

void ChlorosenseController::OnProcessCommand(CommandWorker &worker, const CommandPtr &command) {
  // Held for the command's whole run, not per line sent. A command queued during Initialize waits
  // here until the set-up ends, and the minute thread waits for a running command.
  std::lock_guard<std::recursive_mutex> dialogue(dialogueMutex);
  ChlorosenseControllerTemplate::OnProcessCommand(worker, command);
}

// Offers the words to one parser after another; a null result means that the line is not that
// parser's, and the first command returned wins. Text that nobody accepts ends in
// invalid_argument.
ChlorosenseCommandPtr ChlorosenseController::ParseCommand(ParsingContext &context, bool) {
  TarvoFramework::CmdLineParser parser(context.commandText);
  typedef Tidings::SensorControllerRunFileCmd<ChlorosenseControllerBase0, ChlorosenseCommandBase,
                                              ChlorosenseCommandID, ControllerExceptions>
      RunFileCmd;
  // The count passed to Parse below must match the length of this array.
  static const std::string runWords[] = {chlorosenseKeyword, "--run"};
  if (ChlorosenseCommandPtr command =
          RunFileCmd::Parse(runWords, 2, *this, parser, context, logger))
    return command;
  typedef ChlorosenseCommandPtr (*Parser)(ChlorosenseControllerBase0 &,
                                          const TarvoFramework::CmdLineParser &, Logger &,
                                          const ChlorosenseControllerSettings &);
  // A new command has to be added here to be recognised. Order matters where two parsers would
  // accept the same words: the earlier one gets them.
  static const Parser parsers[] = {&ChlorosenseVersionCommand::Parse,
                                   &ChlorosenseStartCommand::Parse,
                                   &ChlorosenseStopCommand::Parse,
                                   &ChlorosensePauseCommand::Parse,
                                   &ChlorosenseResumeCommand::Parse,
                                   &ChlorosenseGetconfigCommand::Parse,
                                   &ChlorosenseVerboseCommand::Parse,
                                   &ChlorosenseNonVerboseCommand::Parse,
                                   &ChlorosenseOutputCommand::Parse,
                                   &ChlorosensePowerCommand::Parse,
                                   &ChlorosenseTemperatureCommand::Parse,
                                   &ChlorosenseConcentrationCommand::Parse,
                                   &ChlorosenseHeaderCommand::Parse,
                                   &ChlorosenseSetCalibTempCommand::Parse,
                                   &ChlorosenseSetCalibRefCommand::Parse,
                                   &ChlorosenseSetCalibSigCommand::Parse,
                                   &ChlorosenseSetCalibSerialCommand::Parse,
                                   &SelectCommand::Parse,
                                   &LoopTest::Parse,
                                   &ExportCommand::Parse};
  for (Parser parse : parsers)
    if (ChlorosenseCommandPtr command = parse(*this, parser, logger, settings))
      return command;
  throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
}

// Runs a command on the calling thread instead of the worker, yet through the same text parser as
// queued commands. The list must not be empty, since words.back() names the command in the log.
void ChlorosenseController::RunOwnCommand(const std::vector<std::string> &words) {
  std::lock_guard<std::recursive_mutex> dialogue(dialogueMutex);
  ParsingContext context(*this, TarvoFramework::CmdLineParser::MakeCmdLine(words),
                         ChlorosenseCommandID());
  ChlorosenseCommandPtr command = ParseCommand(context, true);
  command->Execute();
  // GetResult gives back a failure the command recorded, and that is only logged, for example as
  // "--version failed: ...". What ParseCommand or Execute throws lies outside this try and reaches
  // the caller.
  try {
    command->GetResult();
  } catch (const std::exception &e) {
    // Nobody waits for these; the log keeps what went wrong.
    Log(Logger::LT_WARNING, words.back() + " failed: " + e.what());
  }
}

void ChlorosenseController::QueueOwnCommand(const std::vector<std::string> &words) {
  EnqueueOwnCommand(TarvoFramework::CmdLineParser::MakeCmdLine(words), "ChlorosenseController");
}

// Runs on the listener's thread. An instrument that was acquiring when its line went may come
// back from a power cycle, idle: it is started again on the command worker (the dialogue needs
// this thread to deliver the replies).
void ChlorosenseController::OnLine(const std::string &fault) {
  bool restart = false;
  {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    if (!fault.empty()) {
      // The flag is kept once set: if a second fault is reported after sensorState has left 1, the
      // restart noted at the first fault is still due.
      startWhenBack = startWhenBack || sensorState == 1;
    } else {
      // An empty fault means that the line is back. The flag is taken and cleared together, so one
      // outage leads to at most one restart.
      restart = startWhenBack;
      startWhenBack = false;
    }
  }
  if (!restart)
    return;
  // Logging and queueing happen after stateMutex is released.
  Log(Logger::LT_INFO, "The instrument's line is back: starting it again");
  QueueOwnCommand({chlorosenseKeyword, "--start"});
}

void ChlorosenseController::Start() {
  RunOwnCommand({chlorosenseKeyword, "--start"});
}

void ChlorosenseController::GetVersion() {
  RunOwnCommand({chlorosenseKeyword, "--version"});
}

// Used during set-up and by the minute thread; both already hold dialogueMutex, which
// RunOwnCommand then takes again.
void ChlorosenseController::GetHeaderInfo() {
  RunOwnCommand({chlorosenseKeyword, "--header"});
}

// ---- Serial line ----------------------------------------------------------------

void ChlorosenseController::Send(const std::string &text) {
  Log(Logger::LT_DEBUG, " Send(): " + text);
  boost::shared_ptr<TarvoFramework::ISerialPort> line;
  {
    std::lock_guard<std::mutex> guard(portMutex);
    // The copied pointer keeps the port object alive during the write, even if CloseLine swaps the
    // member out meanwhile, and portMutex is not held while the line is busy.
    line = port;
  }
  if (!line)
    throw ControllerExceptions::NotReady("The fluorometer's serial port is not open");
  line->Write(text);
}

// The returned connection refers back to this controller through its deleter, so it must be
// released before the controller is destroyed.
TarvoFramework::SignalConnection
ChlorosenseController::SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) {
  // Released under the firing lock, so a handler never outlives its command mid-delivery.
  std::lock_guard<std::recursive_mutex> firing(lineFiringMutex);
  return TarvoFramework::SignalConnection(
      new boost::signals2::scoped_connection(receivedDataSignal.connect(slot)),
      [this](boost::signals2::scoped_connection *connection) {
        // Deleting a scoped_connection disconnects the slot. Waiting for the firing lock first
        // means that a delivery on another thread has finished by then. The lock is recursive, so
        // a handler can also drop a connection from within its own call.
        std::lock_guard<std::recursive_mutex> firing(lineFiringMutex);
        delete connection;
      });
}

void ChlorosenseController::OnSerialReceive(TarvoFramework::SerialListener &,
                                            const TarvoFramework::ByteArray &bytes) {
  // With no line machine there is nothing to assemble lines with, and the bytes are dropped.
  if (!lineMachine)
    return;
  // One block of bytes may complete no line or several. The opening, if there is one, is handled
  // before the others because it came first on the wire.
  std::vector<std::string> lines;
  std::string opening;
  // The first line after an opening may be a data line's tail: never a data line, but a
  // command's answer, as a waiting command judges it.
  if (lineMachine->Feed(bytes, lines, &opening))
    ReceiveDataString(opening, false);
  for (const std::string &line : lines)
    ReceiveDataString(line);
}

// Treats the line as data if it looks like data, then offers it to the received-line handlers in
// either case, so a waiting command sees data lines too.
void ChlorosenseController::ReceiveDataString(const std::string &line, bool mayBeData) {
  Logger::Locked(logger)->Write(Logger::LT_DEBUG, ("Serial RX: " + line).c_str());
  try {
    // A data line is known by the month and year of the controller's clock appearing anywhere in
    // it. The instrument's date must therefore agree with the controller's; a line from another
    // month goes to the handlers but is neither stored nor parsed.
    if (mayBeData && line.find(DataLine::MonthYearText(clock().tv_sec)) != std::string::npos)
      HandleDataLine(line);
  } catch (const std::exception &e) {
    Logger::Locked(logger)->Write(Logger::LT_WARNING,
                                  ("ReceivedDataString caught " + DescribeException(e)).c_str());
  } catch (...) {
    Logger::Locked(logger)->Write(Logger::LT_WARNING,
                                  "ReceivedDataString caught a generic exception");
  }
  // Held during the whole delivery; SubscribeReceivedDataSignal relies on this to keep a handler
  // from being released in the middle of a call.
  std::lock_guard<std::recursive_mutex> firing(lineFiringMutex);
  try {
    // An exception from one handler ends the delivery of this line to those after it. It is caught
    // here so that it does not reach the listener's thread.
    receivedDataSignal(*this, line);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "A received-line handler failed: " + DescribeException(e));
  } catch (...) {
    Log(Logger::LT_ERROR, "A received-line handler failed with an unknown exception");
  }
}

void ChlorosenseController::HandleDataLine(const std::string &line) {
  // Read once, so that the size check and the append concern the same file even if SetRawFileName
  // is called in between.
  const std::string rawFile = GetRawFileName();
  TarFile(rawFile);
  WriteFile(DataLine::WithoutPrompt(line), rawFile);
  {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    // A line with the sample layout proves that the instrument is acquiring, whatever was recorded
    // before. Any other line is parsed only while state 1 holds; otherwise it stays in the raw
    // file and goes no further.
    if (DataLine::HasSampleLayout(line))
      sensorState = 1;
    else if (sensorState != 1)
      return;
  }
  DataLine::Readings readings;
  try {
    readings = DataLine::Parse(line);
  } catch (const std::exception &e) {
    // Nothing new was read: publishing would repeat the last sample.
    Logger::Locked(logger)->Write(Logger::LT_WARNING,
                                  ("ReceivedDataString caught " + DescribeException(e)).c_str());
    return;
  }
  double conc, temp;
  std::vector<double> signalParams, temperatureParams;
  {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    signal = readings.signal;
    reference = readings.reference;
    rawTemperature = readings.rawTemperature;
    // Start from the last results, because a calculation below may throw and the sample is still
    // published. If Concentration throws, both old values go out; if Temperature throws, the new
    // concentration goes out with the old temperature.
    conc = concentration;
    temp = temperature;
    // The parameters are copied so that the calculations run without stateMutex and a concurrent
    // SetParam cannot change a list under them.
    signalParams = header.signalParams;
    temperatureParams = header.temperatureParams;
  }
  try {
    conc = DataLine::Concentration(readings, signalParams);
    {
      std::lock_guard<std::recursive_mutex> guard(stateMutex);
      // Stored before the temperature is worked out, so a failure there does not lose the new
      // concentration.
      concentration = conc;
    }
    temp = DataLine::Temperature(readings, temperatureParams);
    {
      std::lock_guard<std::recursive_mutex> guard(stateMutex);
      temperature = temp;
    }
    // exportNoFix stands in while no position has been noted. WriteFile uses its own substitute,
    // filesNoFix, for the position columns.
    const Tidings::LastPosition::Fix fix = position.LastOr(exportNoFix);
    // Throws NotReady when there is no selection; the catch below logs it and the sample is still
    // fired.
    boost::shared_ptr<ChlorosenseSelectExport> selection = Selection();
    if (selection->IsTimeToExport(fix.latitude, fix.longitude))
      WriteFile(DataLine::ExportRecord(line, readings, conc, temp), selection->GetExportFileName());
  } catch (const std::exception &e) {
    Logger::Locked(logger)->Write(Logger::LT_WARNING,
                                  ("ReceivedDataString caught " + DescribeException(e)).c_str());
  }
  FireSample(readings, conc, temp);
}

void ChlorosenseController::FireSample(const DataLine::Readings &readings, double conc,
                                       double temp) {
  // Subscribers get a copy of the header and are called without stateMutex, so a slow handler does
  // not block the other threads' access to the state.
  const header_t copy = GetHeader();
  try {
    sampleSignal(*this, readings.signal, readings.reference, readings.rawTemperature, conc, temp,
                 copy);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "A sample handler failed: " + DescribeException(e));
  } catch (...) {
    Log(Logger::LT_ERROR, "A sample handler failed with an unknown exception");
  }
}

// ---- Power ----------------------------------------------------------------------

int ChlorosenseController::RunPowerVerb(bool on) {
  // Switches the power and records the new state. Returns 0 without doing anything when that state
  // is already recorded, and -1 when the verb fails; powerOn then keeps its old value, so a later
  // call tries again.
  const char *const name = on ? "Power on" : "Power off";
  {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    if (powerOn == on)
      return 0;
  }
  Log(Logger::LT_INFO, name);
  // Without this setting no verb is run and no delay is kept: only the recorded state changes.
  if (settings.GetPelmTarget()) {
    // The instrument's stop leaves its power as it is: nothing is kept.
    const TarvoFramework::PowerResult result =
        TarvoFramework::RunPowerVerb(on ? settings.GetPowerOnVerb() : settings.GetPowerOffVerb());
    if (!result.Succeeded()) {
      Log(Logger::LT_ERROR, std::string(name) + " verb returned " +
                                std::to_string(result.ExitStatus()) + result.Note());
      return -1;
    }
    // A stop cuts the delay short; the state below stays what the verb made it, so the
    // stop still switches a powered instrument off.
    if (settings.GetPowerDelaySeconds() > 0)
      TarvoFramework::StopWait::Process().SleepFor(
          std::chrono::seconds(settings.GetPowerDelaySeconds()));
  }
  // Locked again only now, because the verb and the delay may take seconds during which other
  // threads need the state.
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  powerOn = on;
  return 0;
}

int ChlorosenseController::PowerOn() {
  return RunPowerVerb(true);
}

int ChlorosenseController::PowerOff() {
  return RunPowerVerb(false);
}

// ---- Header, lists and calibration -----------------------------------------------

ChlorosenseController::header_t ChlorosenseController::GetHeader() const {
  // One copy under one lock, so serial, version and parameter lists belong to the same moment.
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  return header;
}

// Returns the time with its fraction and, through the argument, the second within the minute: 125
// s and 500000 us give 125.5 and second 5.
double ChlorosenseController::GetCurrentTime(unsigned &second) {
  const timeval now = clock();
  second = static_cast<unsigned>(now.tv_sec % 60);
  return static_cast<double>(now.tv_sec) + now.tv_usec / 1e6;
}

void ChlorosenseController::FireHeaderEvent() {
  header_t copy;
  {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    unsigned second = 0;
    // IsHeaderDue measures the header interval from this moment.
    lastHeaderTime = GetCurrentTime(second);
    // IsCalibConfigReady locks stateMutex a second time, which the recursive mutex allows.
    header.calibrated = IsCalibConfigReady();
    copy = header;
  }
  Log(Logger::LT_INFO,
      "Next telemetry in " + std::to_string(settings.GetHeaderDuration()) + " minutes");
  try {
    // The copy is sent after the lock is released, so handlers do not run with the state locked.
    headerSignal(*this, copy);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "A header handler failed: " + DescribeException(e));
  } catch (...) {
    Log(Logger::LT_ERROR, "A header handler failed with an unknown exception");
  }
}

// The member pointer chooses which of the header's lists receives the value.
void ChlorosenseController::SetParam(std::vector<double> header_t::*list, const std::string &text) {
  // Converted before anything is locked or changed, so text that is not a number throws and leaves
  // the list as it was. The trim is needed because lexical_cast rejects surrounding blanks.
  const double value = boost::lexical_cast<double>(boost::algorithm::trim_copy(text));
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  std::vector<double> &values = header.*list;
  // A list holds at most three values, and the next one begins a new set: after 1, 2, 3 a further
  // 4 leaves just 4. A repeated header reading thus replaces the old parameters instead of growing
  // the list.
  if (values.size() >= 3)
    values.clear();
  values.push_back(value);
}

void ChlorosenseController::SetTemperatureParam(const std::string &text) {
  SetParam(&header_t::temperatureParams, text);
}

void ChlorosenseController::SetFluoroSigParam(const std::string &text) {
  SetParam(&header_t::signalParams, text);
}

void ChlorosenseController::SetFluoroRefParam(const std::string &text) {
  SetParam(&header_t::referenceParams, text);
}

void ChlorosenseController::SetSerial(const std::string &serial) {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  header.serial = serial;
}

void ChlorosenseController::SetVersion(const std::string &version) {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  header.version = version;
}

std::string ChlorosenseController::GetSerial() const {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  return header.serial;
}

std::vector<double> ChlorosenseController::GetTemperatureParams() const {
  return GetHeader().temperatureParams;
}

std::vector<double> ChlorosenseController::GetSignalParams() const {
  return GetHeader().signalParams;
}

std::vector<double> ChlorosenseController::GetReferenceParams() const {
  return GetHeader().referenceParams;
}

double ChlorosenseController::GetTemperature() const {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  return temperature;
}

double ChlorosenseController::GetConcentration() const {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  return concentration;
}

int ChlorosenseController::GetSensorState() const {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  return sensorState;
}

// The value 1 stands for acquiring: HandleDataLine sets and tests it, and OnLine uses it to decide
// on a restart.
void ChlorosenseController::SetSensorState(int state) {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  sensorState = state;
}

// Never returns null: a missing calibration throws NotReady. The shared pointer keeps the object
// alive for the caller even if Shutdown resets the member.
boost::shared_ptr<ChlorosenseCalibrationSettings> ChlorosenseController::Calibration() const {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  if (!calibration)
    throw ControllerExceptions::NotReady("The fluorometer calibration is not loaded");
  return calibration;
}

// As with Calibration(), callers get a valid object or a NotReady exception.
boost::shared_ptr<ChlorosenseSelectExport> ChlorosenseController::Selection() const {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  if (!selectExport)
    throw ControllerExceptions::NotReady("The fluorometer export selection does not exist");
  return selectExport;
}

// Answers false, rather than throwing, when no calibration is loaded.
bool ChlorosenseController::IsCalibConfigReady() const {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  return calibration && calibration->IsReady();
}

// Replaces the header's serial and parameter lists with those of the loaded calibration; the
// version is left alone. The fields are cleared first, so if no calibration is loaded they stay
// empty and the error is logged.
void ChlorosenseController::GetCalibConstants() {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  header.serial.clear();
  header.temperatureParams.clear();
  header.referenceParams.clear();
  header.signalParams.clear();
  try {
    // The temporary pointer is gone after this statement. The reference stays valid because the
    // member calibration is replaced or reset only under stateMutex, which is held here.
    const ChlorosenseCalibrationSettings &c = *Calibration();
    header.serial = c.GetSerial();
    // With three values in place the list counts as full, so the next SetParam call starts a new
    // set.
    header.temperatureParams = {c.GetTemperature1(), c.GetTemperature2(), c.GetTemperature3()};
    header.referenceParams = {c.GetFluoroRef1(), c.GetFluoroRef2(), c.GetFluoroRef3()};
    header.signalParams = {c.GetFluoroSig1(), c.GetFluoroSig2(), c.GetFluoroSig3()};
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "GetCalibConstants caught " + DescribeException(e));
  }
}

void ChlorosenseController::SetCalibTriple(void (ChlorosenseCalibrationSettings::*first)(double),
                                           void (ChlorosenseCalibrationSettings::*second)(double),
                                           void (ChlorosenseCalibrationSettings::*third)(double),
                                           double a, double b, double c) {
  // Throws before anything is changed when no calibration is loaded.
  boost::shared_ptr<ChlorosenseCalibrationSettings> target = Calibration();
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  ((*target).*first)(a);
  ((*target).*second)(b);
  ((*target).*third)(c);
  // Saved under the same lock as the three setters, so a triple written by another thread cannot
  // be mixed into the file. The header's lists are not touched; GetCalibConstants copies the
  // values there.
  target->Save(settings.GetCalibrationFileName(), false);
}

void ChlorosenseController::SetCalibTemperature(double t1, double t2, double t3) {
  SetCalibTriple(&ChlorosenseCalibrationSettings::SetTemperature1,
                 &ChlorosenseCalibrationSettings::SetTemperature2,
                 &ChlorosenseCalibrationSettings::SetTemperature3, t1, t2, t3);
}

void ChlorosenseController::SetCalibFluoroRef(double r1, double r2, double r3) {
  SetCalibTriple(&ChlorosenseCalibrationSettings::SetFluoroRef1,
                 &ChlorosenseCalibrationSettings::SetFluoroRef2,
                 &ChlorosenseCalibrationSettings::SetFluoroRef3, r1, r2, r3);
}

void ChlorosenseController::SetCalibFluoroSig(double s1, double s2, double s3) {
  SetCalibTriple(&ChlorosenseCalibrationSettings::SetFluoroSig1,
                 &ChlorosenseCalibrationSettings::SetFluoroSig2,
                 &ChlorosenseCalibrationSettings::SetFluoroSig3, s1, s2, s3);
}

void ChlorosenseController::SetCalibSerial(const std::string &serial) {
  boost::shared_ptr<ChlorosenseCalibrationSettings> target = Calibration();
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  target->SetSerial(serial);
}

// The constants come from the loaded calibration, while version and the calibrated flag come from
// the header, where FireHeaderEvent refreshes the flag.
void ChlorosenseController::DisplayCalibConstants() {
  boost::shared_ptr<ChlorosenseCalibrationSettings> c = Calibration();
  const header_t current = GetHeader();
  Log(Logger::LT_INFO, "serial = " + c->GetSerial());
  Log(Logger::LT_INFO, "version = " + current.version);
  Log(Logger::LT_INFO, std::string("calibrated = ") + (current.calibrated ? "1" : "0"));
  const std::pair<const char *, double> values[] = {
      {"temperature1", c->GetTemperature1()}, {"temperature2", c->GetTemperature2()},
      {"temperature3", c->GetTemperature3()}, {"fluoroRef1", c->GetFluoroRef1()},
      {"fluoroRef2", c->GetFluoroRef2()},     {"fluoroRef3", c->GetFluoroRef3()},
      {"fluoroSig1", c->GetFluoroSig1()},     {"fluoroSig2", c->GetFluoroSig2()},
      {"fluoroSig3", c->GetFluoroSig3()}};
  for (const auto &value : values) {
    std::ostringstream text;
    // The precision counts significant digits: 0.123456789 is logged as 0.12345679.
    text << value.first << " = " << std::setprecision(8) << value.second;
    Log(Logger::LT_INFO, text.str());
  }
}

// ---- Export selection -------------------------------------------------------------

void ChlorosenseController::SetExportCount(long count) {
  // This and the following calls go straight to the selection object, and throw NotReady before
  // Initialize has created it or after Shutdown has dropped it.
  Selection()->SetExportCount(count);
}

void ChlorosenseController::StopExporting() {
  Selection()->StopExporting();
}

int ChlorosenseController::SetExportOutput(const std::string &fileName) {
  return Selection()->SetExportOutput(fileName);
}

void ChlorosenseController::SetSelectTime(int seconds) {
  Selection()->SetSelectTime(seconds);
}

void ChlorosenseController::SetSelectDistance(double metres) {
  Selection()->SetSelectDistance(metres);
}

void ChlorosenseController::SetSelectSamples(int count) {
  Selection()->SetSelectSamples(count);
}

int ChlorosenseController::GetExportCounter() const {
  return Selection()->GetExportCounter();
}

// ---- GPS ------------------------------------------------------------------------

void ChlorosenseController::OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) {
  // Validity is logged when it changes, not per sample: valid, valid, invalid, invalid adds one
  // line for the loss, not two.
  try {
    if (sample.HasTime() && sample.HasGPS()) {
      // Reached by samples that have both time and position. An invalid sample does not clear what
      // was noted, so data lines go on carrying the last known position.
      position.Note(sample);
      std::lock_guard<std::recursive_mutex> guard(stateMutex);
      if (!gpsValid) {
        Log(Logger::LT_WARNING, "valid GPS");
        gpsValid = true;
      }
      return;
    }
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    if (gpsValid) {
      Log(Logger::LT_WARNING, "invalid GPS");
      gpsValid = false;
    }
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught " + DescribeException(e) + " while handling a GPS sample");
  }
}

// ---- Files ----------------------------------------------------------------------

std::string ChlorosenseController::GetRawFileName() const {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  return rawFileName;
}

void ChlorosenseController::SetRawFileName(const std::string &fileName) {
  std::lock_guard<std::recursive_mutex> guard(stateMutex);
  rawFileName = fileName;
}

int ChlorosenseController::CreateFile(const std::string &fileName) {
  try {
    // An empty name is not an error: the current file stays in use and the result is 0.
    if (fileName.empty()) {
      Log(Logger::LT_WARNING, "CreateFile is missing output file name");
      Log(Logger::LT_WARNING, "Reuse file " + GetRawFileName());
      Log(Logger::LT_INFO, "set outputFileName = " + GetRawFileName());
      return 0;
    }
    // Tries the file before adopting the name. The object lives until the end of this if
    // statement, so it is gone before the name becomes current.
    if (TarvoFramework::RecordFile file(fileName); !file.Open()) {
      Log(Logger::LT_ERROR, "Failed to create " + fileName + " (" + file.Failure() + ")");
      return -1;
    }
    // Reached only after the file could be opened; on a failure, data lines continue in the old
    // file.
    SetRawFileName(fileName);
    Log(Logger::LT_INFO, "set outputFileName = " + fileName);
    return 0;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("CreateFile caught exception: ") + e.what());
    return -1;
  }
}

// Puts the position columns in front of the line and appends it. A failed append is counted in
// linesNotWritten and logged; -1 is returned only for an exception.
int ChlorosenseController::WriteFile(const std::string &line, const std::string &fileName) {
  try {
    // Whole or not at all: a line that a full disk cuts short leaves nothing behind.
    std::string failure;
    const Tidings::LastPosition::Fix fix = position.LastOr(filesNoFix);
    const bool written = TarvoFramework::RecordFile::AppendTo(
        fileName, DataLine::PositionColumns(fix.latitude, fix.longitude) + line + "\n", failure);
    // Once per episode, so that a lost file system does not flood the log.
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    // Creates a fresh episode for a file name seen for the first time.
    TarvoFramework::WriteEpisode &episode = writeEpisodes[fileName];
    std::uint64_t lost = 0;
    if (!written) {
      ++linesNotWritten;
      if (episode.Lost())
        Log(Logger::LT_ERROR,
            "Data lines cannot be written to '" + fileName + "' (" + failure + ")");
    } else if (episode.Written(lost)) {
      Log(Logger::LT_NOTICE, "Data lines are written to '" + fileName + "' again after " +
                                 std::to_string(lost) + " lost line(s)");
    }
    // Entries are kept only for files that are failing now, so the map does not grow with each
    // file name ever used.
    if (!episode.Failing())
      writeEpisodes.erase(fileName);
    return 0;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("WriteFile exception: ") + e.what());
    return -1;
  }
}

void ChlorosenseController::TarFile(const std::string &fileName) {
  // A file that cannot be opened is taken as missing, and an attempt is made to start it with the
  // header line.
  if (!std::ifstream(fileName).is_open()) {
    try {
      // Whole or not at all, as every line; a file that cannot be written is told by the
      // next data line.
      std::string failure;
      TarvoFramework::RecordFile::AppendTo(fileName, std::string(rawFileHeader) + "\n", failure);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, std::string("WriteFile exception: ") + e.what());
    }
    return;
  }
  std::error_code error;
  const std::uintmax_t size = fs::file_size(fileName, error);
  // Rolls only above the limit: with a limit of 1000, a file of 1000 bytes stays and one of 1001
  // is rolled. A negative limit counts as 0. If the size cannot be read, the file is left alone.
  if (error || size <= static_cast<std::uintmax_t>(std::max(settings.GetRawFileSize(), 0)))
    return;
  const std::string directory = settings.GetDefaultTarDir();
  const char *const extension = ".tar.bzip2";
  // Two rolls in one second get two names: a roll never replaces the data or the archive
  // of an earlier one, nor a rolled file that could not be archived.
  const auto taken = [&](const std::string &name) {
    // A name is checked in three places. For "/data/chl_20240305_140709" these are that path, the
    // same path with ".tar.bzip2", and "chl_20240305_140709.tar.bzip2" in the tar directory.
    const fs::path copy = fs::path(directory) / (fs::path(name).filename().string() + extension);
    return TarvoFramework::PathTaken(name) || TarvoFramework::PathTaken(name + extension) ||
           TarvoFramework::PathTaken(copy.string());
  };
  const std::string rolled = TarvoFramework::FirstFreeName(
      settings.GetDefaultTarFile() + "_" + RollStamp(clock().tv_sec), taken);
  const std::string archive = rolled + extension;
  // Moves the full file aside first, so that later lines go to a new file under the old name while
  // tar works. A rename cannot cross file systems, so the configured tar file path has to lie on
  // the raw file's one.
  fs::rename(fileName, rolled, error);
  // The arguments are passed as a list, and "--" ends the options, so a file name is not read as
  // one.
  if (!TarvoFramework::RunProgram({"tar", "-cvjf", TarvoFramework::AsOperand(archive), "--",
                                   TarvoFramework::AsOperand(rolled)})) {
    Log(Logger::LT_ERROR, "Archiving '" + rolled + "' failed; the data stays in that file");
    return;
  }
  // The plain data is removed only after tar has succeeded.
  fs::remove(rolled, error);
  if (directory.find("/mnt/XDATA") == std::string::npos) {
    // -n: a sudo that would ask for a password fails at once instead of stalling the roll.
    TarvoFramework::RunProgram({"sudo", "-n", "mkdir", "--", "/mnt/XDATA"});
    TarvoFramework::RunProgram({"sudo", "-n", "mkdir", "--", directory});
  }
  // Without an overwrite option copy_file fails when the target exists. That also covers a tar
  // directory that is the archive's own: the copy fails and the archive stays.
  fs::copy_file(archive, fs::path(directory) / fs::path(archive).filename(), error);
  if (error) {
    Log(Logger::LT_ERROR, "Copying '" + archive + "' to '" + directory +
                              "' failed: " + error.message() + "; the archive stays where it is");
    return;
  }
  // Dropped only after the copy succeeded, so the data does not depend on an unfinished copy.
  fs::remove(archive, error);
}

// ---- Every-minute thread ----------------------------------------------------------

bool ChlorosenseController::IsHeaderDue(int headerInterval, int minute, double lastHeaderTime,
                                        double now, int headerDuration) {
  // An interval below 1 switches the periodic header off.
  if (headerInterval < 1)
    return false;
  // An interval of 15 is due at minutes 0, 15, 30 and 45; 25 at 0, 25 and 50, starting afresh each
  // hour. Above 60 only minute 0 matches.
  const bool dueMinute = headerInterval == 60 ? minute == 0 : minute % headerInterval == 0;
  // A last time of 0.0 means that no header has been fired yet. Otherwise, with a duration of 30
  // and a last header at 1000, a time of 2799 is too early and 2800 is due.
  return dueMinute && (lastHeaderTime == 0.0 || now - lastHeaderTime >= headerDuration * 60.0);
}

// Either works out how long to wait or, once the minute has come, does its work. The two arguments
// carry the state between calls: waitMs of 0 asks for a new due time.
void ChlorosenseController::EveryMinutePass(double &nextDue, unsigned &waitMs) {
  unsigned second = 0;
  const double now = GetCurrentTime(second);
  // At 125.5 the second is 5, so the next minute is 125 + 55 = 180. A due time is at most 60 s
  // ahead, so a gap above 70 s means that the clock was set or the thread was held up, and the
  // minute is chosen again.
  if (waitMs == 0 || std::fabs(nextDue - now) > 70.0)
    nextDue = std::floor(now) + (60 - second);
  if (now < nextDue) {
    // Rounded up so that the wait does not end just before the minute: 54.5 s gives 54500 ms. If
    // it still ends early, the next pass waits for the rest.
    waitMs = static_cast<unsigned>(std::ceil((nextDue - now) * 1000.0));
    if (logger.LogEnabled(Logger::LT_DEBUG) && waitMs != 0)
      Log(Logger::LT_DEBUG, "Every-minute thread sleeping for " + std::to_string(waitMs) + " ms");
    return;
  }
  // Set before the work, so that the next pass picks the following minute.
  waitMs = 0;
  // Never in the middle of a command's dialogue.
  std::lock_guard<std::recursive_mutex> dialogue(dialogueMutex);
  // Read again, because waiting for a command to finish may have taken long; the minute tested is
  // the one in which the dialogue became free.
  const std::time_t seconds = static_cast<std::time_t>(GetCurrentTime(second));
  std::tm utc{};
  // Due minutes are counted in UTC, not local time, which matters in zones offset by a part of an
  // hour.
  gmtime_r(&seconds, &utc);
  double last;
  {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    last = lastHeaderTime;
  }
  if (IsHeaderDue(settings.GetHeaderInterval(), utc.tm_min, last, static_cast<double>(seconds),
                  settings.GetHeaderDuration()))
    GetHeaderInfo();
}

void ChlorosenseController::EveryMinuteThread() {
  Log(Logger::LT_NOTICE, "Starting every-minute thread");
  double nextDue = 0.0;
  unsigned waitMs = 0;
  for (;;) {
    try {
      EveryMinutePass(nextDue, waitMs);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "Every-minute thread caught " + DescribeException(e));
      // Makes the next pass choose a new due time instead of reusing values from the failed one.
      waitMs = 0;
    } catch (...) {
      Log(Logger::LT_ERROR, "Every-minute thread caught a generic exception");
      waitMs = 0;
    }
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    // Serves as both the sleep and the exit test: the semaphore is posted by Shutdown, while
    // running out of time leads to the next pass. With waitMs 0 it merely checks for a stop.
    if (stop.AcquireFor(threadSemaphore, std::chrono::milliseconds(waitMs)) || stop.Requested())
      break; // the program's stop ends the thread as its owner's does
  }
  Log(Logger::LT_NOTICE, "Exiting every-minute thread");
}

// The subscriber must keep the returned pointer: a scoped_connection disconnects its handler when
// it is destroyed.
boost::shared_ptr<boost::signals2::scoped_connection>
ChlorosenseController::SubscribeSampleSignal(const SampleSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(sampleSignal, slot);
}

boost::shared_ptr<boost::signals2::scoped_connection>
ChlorosenseController::SubscribeHeaderSignal(const HeaderSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(headerSignal, slot);
}

boost::shared_ptr<boost::signals2::scoped_connection>
ChlorosenseController::SubscribeReportedTag(const ReportedTagSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(reportedTagSignal, slot);
}

} // namespace Chlorosense
} // namespace Brinewright
