/*
 * Runs a wave sensor on one serial port, and optionally logs a GPS receiver on a second, from
 * power-on to power-off. Received blocks are cut into whole lines, which go to the output file, to
 * subscribers and waiting commands, and last to the parser that fills the sample buffer. Command
 * text is parsed on the caller's thread, queued, and executed on a worker whose completion signal
 * releases the caller. Initialize has to succeed before SendCommand can queue anything, and
 * Shutdown undoes it; both end with threads and power in a known order. One mutex guards the
 * values that the threads share, while a separate flag, condition and semaphore carry a stop to
 * whoever is waiting.
 */
#include "NereonController.h"

#include "NereonCodec.h"
#include "NereonCommands.h"
#include "NereonPowerManager.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace Brinewright {
namespace Nereon {

using TarvoFramework::Logger;

const char *const NereonController::openFileError = "Failed to open ";

namespace {

const char *const initializeName = "NereonController::Initialize";
const char *const shutdownName = "NereonController::Shutdown";

// Samples the sensor delivers in one minute (2 Hz).
const long samplesPerMinute = 120;

// A scoped connection disconnects when it is destroyed, so the slot stays attached only as long as
// someone holds the returned handle.
template <class Signal>
NereonControllerInterface::Connection Connect(Signal &signal,
                                              const typename Signal::slot_type &slot) {
  return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
}

// typeid is applied to a reference to a polymorphic class, so the name is that of the exception
// really thrown, not of std::exception.
std::string ExceptionText(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

} // namespace

NereonController::NereonController(TarvoFramework::ISerialPort &sensorPort,
                                   TarvoFramework::ISerialPort &gpsPort,
                                   const NereonControllerSettings &settings, Logger &logger,
                                   std::shared_ptr<NereonClock> clock,
                                   TarvoFramework::StopWait &stop)
    : sensorPort(sensorPort), gpsPort(gpsPort), settings(settings), logger(logger),
      clock(std::move(clock)), stop(stop), outputFileName(settings.outFileName),
      processedFileName(settings.processedDataFileName),
      spectrumFileName(settings.spectrumFileName), spectrum2FileName(settings.spectrum2FileName),
      gpsFileName(settings.gpsFileName), currentScriptFile(settings.defaultScriptFile),
      lfsp(settings.lfsp), lflp(settings.lflp), hflp(settings.hflp), saresist(settings.saresist),
      seaStateInterval(settings.seaStateInterval), sampleBuffer(logger),
      powerSwitch(stop, "the wave sensor's power") {
  // Both calls can throw. They run before the stop hook captures this, so a failed construction
  // leaves no hook registered on an object that never came into being.
  CheckSampleCount();
  ReadRecordFile();
  stopHook = stop.OnBegin([this](TarvoFramework::StopWait::Clock::time_point) { RequestStop(); });
}

// An exception that leaves a destructor ends the program, so standard exceptions are logged here
// instead. Without a completed Initialize only the threads and listeners are ended, which works on
// a partly started controller too.
NereonController::~NereonController() {
  try {
    if (initialized)
      Shutdown();
    else
      StopThreadsAndListeners();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "NereonController destructor caught " + ExceptionText(e));
  }
}

// Both the report interval and the collecting duration must be long enough to deliver every sample
// the spectra need. With 8 spectra of 256 samples, 2048 are needed: 17 minutes give 2040 and raise
// ConfigError, 18 minutes give 2160 and pass. An exact match passes as well.
void NereonController::CheckSampleCount() const {
  // The cast comes before the multiplication, so the product is not formed in plain int.
  const long needed = static_cast<long>(settings.numSpectra) * settings.samplesPerSpectrum;
  auto check = [&](const std::string &what, long minutes) {
    if (needed <= samplesPerMinute * minutes)
      return;
    const std::string text = what + std::to_string(minutes) + " is not long enough for " +
                             std::to_string(needed) + " samples at 2Hz\n";
    Log(Logger::LT_INFO, text);
    throw Exceptions::ConfigError(text);
  };
  check("Telemetry report interval of ", settings.seaStateInterval);
  check("Sampling duration of ", settings.collectingDuration);
}

// The first line of the record file, when there is one, replaces the output file name from the
// settings. A file that cannot be opened, or whose first line is empty, leaves the configured name
// in place.
void NereonController::ReadRecordFile() {
  if (settings.recordFileName.empty())
    return;
  try {
    std::ifstream record(settings.recordFileName);
    std::string name;
    if (record && std::getline(record, name) && !name.empty())
      outputFileName = name;
  } catch (const std::exception &) {
    const std::string text = openFileError + settings.recordFileName;
    Log(Logger::LT_ERROR, text);
    throw OpenFileError(text);
  }
}

// Receiving and command handling are set up before the sensor is powered, so that what it reports
// on power-on is not missed; the every-minute thread starts last, once the configuration is known.
// A failure undoes all of it and is raised again. A second call on a running controller only logs
// a warning.
void NereonController::Initialize() {
  if (initialized) {
    Log(Logger::LT_WARNING, std::string(initializeName) + "(): already initialized");
    return;
  }
  try {
    {
      // An earlier Shutdown leaves this flag set. Without the reset, the power-on delay of a new
      // start would end at once.
      std::lock_guard<std::mutex> guard(stopMutex);
      stopRequested = false;
    }
    // After the reset, so that a stop that began meanwhile is not lost: nothing is started
    // or switched on once it has.
    if (stop.Requested())
      throw Exceptions::NotReady("Not started: the program is stopping");
    {
      // A report left from an earlier run would satisfy WaitForConfiguration immediately, and the
      // old values would be taken for those of this power-on.
      Guard guard(controllerMutex);
      configurationReport.clear();
    }
    // OnSensorLine uses this pointer without a null check, so it must be set before the listener
    // can deliver a line.
    motMessage = std::make_shared<NereonMOTMessage>(logger, settings);
    sensorListener = boost::make_shared<TarvoFramework::SerialListener>(
        sensorPort, settings.serialListenerSettings, logger);
    sensorLines.Reset();
    // Lines end by their content, so the quiet after a block tells this reader nothing: the
    // listener is spared the wake-up for it.
    sensorConnection = sensorListener->Subscribe(
        [this](TarvoFramework::SerialListener &listener, const TarvoFramework::ByteArray &block) {
          OnSensorData(block);
          if (!block.empty())
            listener.QuietAfterBlock(TarvoFramework::ISerialPort::TimeSpan_Infinite);
        });
    // A sentence the line cuts is dropped, never joined to the next; after an opening what comes
    // up to the first line end may be the tail of a sentence, and is neither a reply, nor raw
    // data, nor a line of the output file.
    sensorCutConnection =
        sensorListener->SubscribeCut([this](TarvoFramework::SerialListener &, bool midRecord) {
          OnSensorLines(sensorLines.Cut(midRecord));
        });
    sensorListener->Initialize();
    sampleBuffer.ClearAll();

    commandWorker = std::make_shared<CommandWorker>(0);
    workerConnection = commandWorker->SubscribeWorkItemProcessed(
        [this](CommandWorker &, const NereonCommandPtr &command) { RunCommand(command); });
    commandWorker->Initialize();

    // PowerOn does nothing while the status says on. Switching off first forces a real power
    // cycle, and with it a chance of a fresh configuration report. If the status already says off,
    // PowerOff returns 0 at once.
    if (PowerOff() == -1)
      throw Exceptions::NotReady("Power off failed");
    PowerManagerAllowance(false);
    if (PowerOn() == -1)
      throw Exceptions::NotReady(stop.Requested()
                                     ? "The stop came during the power-on: the start-up ends"
                                     : "Power on failed");
    PowerManagerAllowance(true);

    WaitForConfiguration();
    Log(Logger::LT_INFO, "lfsp = " + std::to_string(GetLFSP()) + "\tlflp = " +
                             std::to_string(GetLFLP()) + "\thflp = " + std::to_string(GetHFLP()) +
                             "\tsaresist = " + std::to_string(GetSAResist()));

    // RequestStop posts this semaphore in every Shutdown. A post left over from an earlier run
    // would end the new thread at its first wait.
    stopSemaphore.SetCount(0);
    // A stop that began since Initialize looked ends the thread at its first wait.
    if (stop.Requested())
      stopSemaphore.Post();
    everyMinuteThread = std::thread([this] { EveryMinuteThread(); });
    initialized = true;

    Log(Logger::LT_INFO,
        "Telemetry reporting at " + std::to_string(GetSeaStateInterval()) + " minute(s) interval");
    SetFileName(outputFileName, "outputFileName = ", GetOutputFileName());
    SetFileName(processedFileName, "processedOutputFileName = ", GetProcessedOutputFileName());
    SetFileName(spectrumFileName, "spectrumFileName = ", GetSpectrumFileName());
    SetFileName(spectrum2FileName, "spectrum2FileName = ", GetSpectrum2FileName());
    Log(Logger::LT_INFO, std::string(initializeName) + " is done");
    if (settings.autoStart) {
      Log(Logger::LT_INFO, "Auto-Start is on");
      SetOutputStatus(true);
    }
  } catch (const std::exception &e) {
    // A stop's doing is no error of the sensor's.
    Log(stop.Requested() ? Logger::LT_NOTICE : Logger::LT_ERROR,
        std::string(initializeName) + ": caught exception " + ExceptionText(e));
    // The steps after the flag was set, auto-start among them, can still throw, so it is taken
    // back here.
    initialized = false;
    // What the start-up switched on is switched off first, before the threads are waited
    // for and before the caller's unwinding makes calls that may wait on peers; once more
    // after, should a command have switched it on meanwhile.
    PowerOff();
    StopThreadsAndListeners();
    PowerOff();
    throw;
  }
}

// Polls until OnSensorLine has stored a report or poweronConfigSeconds have passed; a negative
// setting counts as zero. A timeout is no error, whereas a stop during the wait raises NotReady.
void NereonController::WaitForConfiguration() {
  // The controller mutex is taken only to look, so that the receive path can set the report.
  const bool arrived = stop.PollUntil(TarvoFramework::StopWait::Until(std::chrono::seconds(
                                          std::max(0, settings.poweronConfigSeconds))),
                                      [this] {
                                        Guard guard(controllerMutex);
                                        return !configurationReport.empty();
                                      });
  if (!arrived) {
    if (stop.Requested())
      throw Exceptions::NotReady(
          "The stop came during the wait for the sensor's configuration: the start-up ends");
    return; // the values of the settings stay
  }
  // The guard spans all four assignments, so no reader sees a mix of old and new values while they
  // change. The setters lock the same mutex again on this thread, so it has to be a recursive one.
  Guard guard(controllerMutex);
  const NereonConfiguration values = ReadConfigurationReport(configurationReport);
  SetLFSP(values.lfsp);
  SetLFLP(values.lflp);
  SetHFLP(values.hflp);
  SetSAResist(values.saresist);
}

// Called by the stop hook and by StopThreadsAndListeners. It wakes two kinds of waiter: the
// condition ends a power-on delay, the semaphore a wait of the every-minute thread. The flag is
// set under stopMutex so that a waiter between testing it and falling asleep cannot miss the
// notification.
void NereonController::RequestStop() {
  {
    std::lock_guard<std::mutex> guard(stopMutex);
    stopRequested = true;
  }
  stopCondition.notify_all();
  stopSemaphore.Post();
}

// Waits for the every-minute thread: it reads this controller to its last pass.
void NereonController::StopThreadsAndListeners() {
  RequestStop();
  if (everyMinuteThread.joinable())
    everyMinuteThread.join();
  // The worker ends before the sensor listener, because a command still running may be waiting for
  // a reply that only the listener can bring. The null checks let this run after a partial start,
  // or a second time.
  workerConnection.reset();
  if (commandWorker) {
    commandWorker->Shutdown();
    commandWorker.reset();
  }
  if (sensorListener) {
    sensorListener->Shutdown();
    sensorConnection.reset();
    sensorCutConnection.reset();
    sensorListener.reset();
  }
  StopGPSListener();
}

void NereonController::Shutdown() {
  // Once the program stops, the sensor is switched off before anything waits for a thread
  // (a listener ends within its idle wait, a command or the cycle when they end); PowerOff
  // last still switches off what a thread switched on meanwhile.
  if (stop.Requested())
    PowerOff();
  if (initialized) {
    initialized = false;
    Log(Logger::LT_INFO, std::string(shutdownName) + ": shutting down");
    StopThreadsAndListeners();
  } else {
    // The program's stop shuts down once more what an earlier call already did.
    Log(stop.Requested() ? Logger::LT_INFO : Logger::LT_WARNING,
        std::string(shutdownName) + ": not initialized");
  }
  // Runs on the uninitialized path as well, since TransmitData can switch the sensor on without
  // Initialize. It costs nothing when the status is already off.
  PowerOff();
}

// Receive path -------------------------------------------------------------

void NereonController::OnSensorData(const TarvoFramework::ByteArray &block) {
  if (block.size() == 0)
    return;
  const std::string text = block.ToASCIIString();
  {
    // lastReceived holds the raw block, which may be a fragment of a sentence. The lock ends
    // before the lines are handed on, so this function does not hold it while files are written
    // and slots are called.
    Guard guard(controllerMutex);
    lastReceived = text;
  }
  // Whole lines only: a read may end inside a sentence, and a record must not.
  OnSensorLines(sensorLines.Feed(text));
}

// The order is fixed: output file, waiting commands, raw-data subscribers, then the parser, which
// gets each line without its line end. A block may complete no line or several. If it ends halfway
// through a second sentence, only the first is passed on now, and no signal is raised for a block
// that completes none.
void NereonController::OnSensorLines(const std::vector<std::string> &lines) {
  if (Debugging()) {
    // The prefixes are searched for anywhere in the line, so stray characters in front do not hide
    // a report. The break keeps a line that matches twice from being logged twice.
    for (const std::string &line : lines)
      for (const char *report : {"$PDTWL,CFG", "$PDTWL,VER", "$PDTWL,DBG", "$PDTWL,WAR"})
        if (line.find(report) != std::string::npos) {
          logger.Write(Logger::LT_DEBUG, ("Received " + line).c_str());
          break;
        }
  }
  if (GetOutputStatus())
    for (const std::string &line : lines)
      WriteFile(1, "\n" + line, GetOutputFileName());
  // A waiting command sees whole lines: a reply the sensor pauses in is still one reply.
  for (const std::string &line : lines)
    receivedDataSignal(*this, line);
  // The raw text goes out in whole lines too: a USB adapter's 15-byte transfers would
  // otherwise cut every sentence over several raw-data events.
  if (!lines.empty()) {
    std::string completed;
    for (const std::string &line : lines)
      completed += line;
    rawDataSignal(*this, completed);
  }
  for (const std::string &line : lines)
    OnSensorLine(NereonReceivedLines::WithoutLineEnd(line));
}

// Sorts a line by its sentence type. A configuration report is stored whole, a later one replacing
// the earlier; LF motion sentences are only counted; HF ones are counted and parsed into samples;
// everything else is ignored.
void NereonController::OnSensorLine(const std::string &line) {
  if (line.find("$PDTWL,CFG,") != std::string::npos) {
    Guard guard(controllerMutex);
    configurationReport = line;
    return;
  }
  if (line.find("$PDTWL,MOT,LF") != std::string::npos) {
    motMessage->IncrementLFCounter();
    return;
  }
  if (line.find("$PDTWL,MOT,HF") == std::string::npos)
    return;
  // Counted before parsing, so a sentence that turns out to be unreadable is still included in the
  // count.
  motMessage->IncrementHFCounter();
  auto sample = std::make_shared<NereonSample>();
  // Stays false if ParseMOTLine throws, so a raised error and a returned failure take the same way
  // out: the sample is logged as far as it was filled, and then dropped instead of reaching the
  // buffer.
  bool parsed = false;
  try {
    parsed = ParseMOTLine(line, *sample);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "ParseSample caught " + ExceptionText(e));
  }
  Log(Logger::LT_INFO, "Sample: " + sample->ToString());
  if (!parsed) {
    Log(Logger::LT_INFO, "Encountered error when parsing: " + line);
    return;
  }
  sampleBuffer.IncomingSample(sample);
}

void NereonController::OnGPSData(const TarvoFramework::ByteArray &block) {
  // The level is checked first so that the text of the block is not built when it would not be
  // logged.
  if (logger.LogEnabled(Logger::LT_INFO))
    logger.Write(Logger::LT_INFO, ("GPS Received " + block.ToString()).c_str());
  if (block.size() == 0)
    return;
  OnGPSLines(gpsLines.Feed(block.ToASCIIString()));
}

// These lines go to the GPS file as they came, without the newline that OnSensorLines puts in
// front of its own. The position in lastFix is not taken from them but from the events that
// GPSSampleHandler receives.
void NereonController::OnGPSLines(const std::vector<std::string> &lines) {
  if (GetGPSOutputStatus())
    for (const std::string &line : lines)
      WriteFile(1, line, GetGPSFileName());
}

// Sending and commands ----------------------------------------------------

void NereonController::TransmitData(const std::string &text) {
  if (text.empty()) {
    Log(Logger::LT_ERROR, "Transmit data is empty");
    return;
  }
  // Sending to a sensor that is off switches it on first, so this call can block for the whole
  // power-on delay. If that fails nothing is sent. A failed write is logged and not raised, so the
  // caller notices it only by the missing reply.
  if (!GetPowerStatus() && PowerOn() == -1)
    return;
  const std::string line = FrameSentence(text);
  if (Debugging())
    Log(Logger::LT_DEBUG, "Transmit " + line);
  if (sensorPort.Write(line) == -1)
    Log(Logger::LT_ERROR, "Failed to transmit " + line);
}

NereonCommandPtr NereonController::ProcessCommand(const std::string &text,
                                                  const std::string &requester,
                                                  const std::string &transactionID) {
  std::vector<std::string> lines;
  // Trimming comes first, since a trailing line end would otherwise turn one command into several
  // entries. Adjacent separators are not merged: "a\r\nb" gives "a", an empty entry and "b", so
  // the multi-line parser receives empty lines too. Empty text gives one empty entry and takes the
  // single-line path.
  boost::algorithm::split(lines, boost::algorithm::trim_copy(text), boost::is_any_of("\r\n"));
  if (lines.size() == 1)
    return ParseCommand(lines.front(), requester, transactionID, false);
  return MultipleLinesCommand::Parse(logger, settings, *this, lines, requester, transactionID);
}

NereonCommandPtr NereonController::ParseCommand(const std::string &text,
                                                const std::string &requester,
                                                const std::string &transactionID, bool) {
  const TarvoFramework::CmdLineParser line(text, GetCommentCharacters());
  // The context only refers to the local line and to the caller's strings. A command outlives this
  // call, so it must copy whatever it needs of them while it is being built.
  const NereonParseContext context{logger, settings, *this, line, requester, transactionID};
  typedef NereonCommandPtr (*Parser)(const NereonParseContext &);
  const Parser parsers[] = {NereonVersionCommand::Parse,   NereonGetconfigCommand::Parse,
                            NereonSetconfigCommand::Parse, NereonResetCommand::Parse,
                            NereonDebugCommand::Parse,     NereonPowerCommand::Parse,
                            NereonOutputCommand::Parse,    NereonReportrateCommand::Parse,
                            NereonRunCommand::Parse,       NereonGPSCommand::Parse};
  // The first parser that returns a command wins. Null means the verb was not its own, so the next
  // one is tried, while a ParamError from the matching verb leaves the loop and reaches the
  // caller.
  for (Parser parse : parsers)
    if (NereonCommandPtr command = parse(context))
      return command;
  throw std::invalid_argument(text + Exceptions::unknownCommand);
}

// Returns null when the command went through without an exception, otherwise a "NAK,\t" text with
// the reason. Parsing happens here on the caller's thread, so a malformed line is refused before
// anything is queued. The result text that ActionWait fills in is not handed back.
std::shared_ptr<std::string> NereonController::SendCommand(const std::string &text,
                                                           const std::string &requester,
                                                           const std::string &transactionID) {
  try {
    const NereonCommandPtr command = ProcessCommand(text, requester, transactionID);
    if (!commandWorker || !commandWorker->EnqueueWorkItem(command, false))
      throw Exceptions::NotReady("Not initialized (NereonController)");
    std::string result;
    command->ActionWait(result);
    return nullptr;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what());
    return std::make_shared<std::string>(std::string("NAK,\t") + e.what());
  } catch (CORBA::Exception &e) {
    // A run file's BadParameter, say: the caller gets its NAK like any refusal.
    Log(Logger::LT_ERROR, "Caught " + TarvoFramework::DecodeCORBAException(e));
    // The downcast gives null for other CORBA exceptions. In that case, or when the message is
    // empty, the exception's name is used as the reason.
    const auto *bad = Tarvo::BadParameter::_downcast(&e);
    const bool hasMessage = bad && bad->message.in() && *bad->message.in();
    return std::make_shared<std::string>(std::string("NAK,\t") +
                                         (hasMessage ? bad->message.in() : e._name()));
  }
}

// Runs on the worker's thread and holds seaStateMutex throughout, so other work under that mutex
// cannot overlap a command. Whatever Execute throws is stopped here, because the completion calls
// below must still be made: without them the caller in SendCommand would go on waiting.
void NereonController::RunCommand(const NereonCommandPtr &command) {
  std::lock_guard<std::recursive_mutex> cycle(seaStateMutex);
  const auto &commandObject = *command; // typeid of a plain reference: no call in it
  const std::string commandType = Tidings::RunTimeTypeName(typeid(commandObject));
  try {
    command->Execute();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "NereonController caught " + ExceptionText(e) + " while processing " + commandType);
  } catch (...) {
    Log(Logger::LT_ERROR,
        "NereonController caught unknown exception while processing " + commandType);
  }
  command->SignalComplete();
  command->AsynchComplete();
}

void NereonController::AsynchComplete(const std::string &response, const std::string &requester,
                                      const std::string &transactionID) {
  Log(Logger::LT_INFO, "Async response = " + response);
  asynchResponseSignal(*this, response, requester, transactionID);
}

// Power ---------------------------------------------------------------------

int NereonController::Told(const std::string &verb,
                           const TarvoFramework::PowerResult &result) const {
  if (!result.Note().empty())
    Log(Logger::LT_WARNING, "Verb '" + verb + "' " + result.Describe());
  return result.ShellStatus();
}

// Returns 0 when the sensor is on or was on already, and -1 otherwise. A -1 can still leave the
// power status true, because PowerOff skips its verb when the status is false, and a sensor that
// may have been switched on must remain reachable for it. Without pelmTarget no verb is run, but
// the delay and the status change still take place.
int NereonController::PowerOn() {
  if (GetPowerStatus())
    return 0;
  if (stop.Requested()) {
    Log(Logger::LT_NOTICE, "PowerOn(): not switched on: the program is stopping");
    return -1;
  }
  Log(Logger::LT_INFO, "PowerOn()");
  if (settings.pelmTarget) {
    const int status =
        Told(settings.powerOnVerb, powerSwitch.On(settings.powerOnVerb, settings.powerOffVerb));
    if (status != 0) {
      Log(Logger::LT_ERROR, "Power on verb returned " + std::to_string(status));
      // A verb the stop ended half-way may have switched the sensor on: the stop's
      // PowerOff switches it off.
      if (stop.Requested())
        SetPowerStatus(true);
      return -1;
    }
  }
  Log(Logger::LT_INFO,
      "Sleep " + std::to_string(settings.powerOnDelaySeconds) + " seconds after power on");
  const bool waited = WaitPowerOnDelay();
  // Switched on, whether it settled or not: the stop's or Shutdown's PowerOff switches it off.
  SetPowerStatus(true);
  // Only the program's stop turns a shortened delay into a failure. A delay cut by Shutdown alone
  // still returns 0, and Shutdown's last PowerOff comes afterwards.
  if (!waited && stop.Requested()) {
    Log(Logger::LT_NOTICE, "PowerOn(): the stop cut the power-on delay short: the sensor is "
                           "switched off again");
    return -1;
  }
  return 0;
}

// True only if the delay ran its full length. Both conditions are tested because stopRequested is
// also set by a plain Shutdown, while stop.Requested() speaks for the whole program.
bool NereonController::WaitPowerOnDelay() {
  std::unique_lock<std::mutex> lock(stopMutex);
  stop.WaitFor(lock, stopCondition, std::chrono::seconds(settings.powerOnDelaySeconds),
               [this] { return stopRequested; });
  return !stopRequested && !stop.Requested();
}

int NereonController::PowerOff() {
  // The stop path and a failing start can switch off at the same time. The second caller waits
  // here, then finds the status off and returns 0, so the verb is not run twice.
  const std::lock_guard<std::mutex> switching(powerOffMutex);
  if (!GetPowerStatus())
    return 0;
  Log(Logger::LT_INFO, "PowerOff()");
  if (settings.pelmTarget) {
    const int status = Told(settings.powerOffVerb, powerSwitch.Off(settings.powerOffVerb));
    // A failed verb leaves the status on, so the next PowerOff tries again. Initialize's error
    // path and Shutdown rely on this when they call it a second time.
    if (status != 0) {
      Log(Logger::LT_ERROR, "Power off verb returned " + std::to_string(status));
      return -1;
    }
    // The sensor's settling pause; the stop does not wait for it.
    stop.SleepFor(std::chrono::seconds(1));
  }
  SetPowerStatus(false);
  return 0;
}

// Values under the controller mutex -----------------------------------------

#define NEREON_GUARDED(Type, Get, Set, member)                                                     \
  Type NereonController::Get() const {                                                             \
    Guard guard(controllerMutex);                                                                  \
    return member;                                                                                 \
  }                                                                                                \
  void NereonController::Set(Type value) {                                                         \
    Guard guard(controllerMutex);                                                                  \
    member = value;                                                                                \
  }

// Each accessor copies a single value under the lock. Four getters called in a row are therefore
// four separate looks, not one consistent set, unless the caller holds the mutex around them.
NEREON_GUARDED(std::int32_t, GetLFSP, SetLFSP, lfsp)
NEREON_GUARDED(std::int32_t, GetLFLP, SetLFLP, lflp)
NEREON_GUARDED(std::int32_t, GetHFLP, SetHFLP, hflp)
NEREON_GUARDED(std::int32_t, GetSAResist, SetSAResist, saresist)
#undef NEREON_GUARDED

std::int32_t NereonController::GetSeaStateInterval() {
  Guard guard(controllerMutex);
  return seaStateInterval;
}

void NereonController::SetSeaStateInterval(std::int32_t minutes) {
  // Both ends are allowed: 1 and 60 are accepted, 0 and 61 raise invalid_argument. The check comes
  // before the assignment, so a refused value leaves the interval as it was.
  if (minutes < 1 || minutes > 60)
    throw std::invalid_argument("Telemetry report at " + std::to_string(minutes) +
                                " interval which should be 1 - 60 minutes\n");
  Guard guard(controllerMutex);
  seaStateInterval = minutes;
}

// This and the other name getters return a copy made under the lock, so the caller can use the
// name for slow file work after the mutex is released.
std::string NereonController::GetOutputFileName() const {
  Guard guard(controllerMutex);
  return outputFileName;
}

std::string NereonController::GetProcessedOutputFileName() const {
  Guard guard(controllerMutex);
  return processedFileName;
}

std::string NereonController::GetSpectrumFileName() const {
  Guard guard(controllerMutex);
  return spectrumFileName;
}

std::string NereonController::GetSpectrum2FileName() const {
  Guard guard(controllerMutex);
  return spectrum2FileName;
}

std::string NereonController::GetGPSFileName() const {
  Guard guard(controllerMutex);
  return gpsFileName;
}

void NereonController::SetGPSFileName(const std::string &name) {
  Guard guard(controllerMutex);
  gpsFileName = name;
}

std::string NereonController::GetCurrentScriptFile() const {
  Guard guard(controllerMutex);
  return currentScriptFile;
}

void NereonController::SetCurrentScriptFile(const std::string &name) {
  Guard guard(controllerMutex);
  currentScriptFile = name;
}

// GPS -------------------------------------------------------------------------

void NereonController::SetGPSOutputStatus(bool on) {
  // The listener exists only while output is on, so repeating the same request neither opens nor
  // closes anything. The mutex keeps two callers from opening the port twice.
  std::lock_guard<std::mutex> guard(gpsListenerMutex);
  if (on && !gpsListener) {
    if (Debugging())
      Log(Logger::LT_DEBUG, "Open the second serial port");
    auto listener = boost::make_shared<TarvoFramework::SerialListener>(
        gpsPort, settings.fixwatchSettings, logger);
    // Drops an unfinished line from an earlier opening, which would otherwise be joined to the
    // first new text.
    gpsLines.Reset();
    gpsConnection = listener->Subscribe(
        [this](TarvoFramework::SerialListener &source, const TarvoFramework::ByteArray &block) {
          OnGPSData(block);
          if (!block.empty())
            source.QuietAfterBlock(TarvoFramework::ISerialPort::TimeSpan_Infinite);
        });
    gpsCutConnection =
        listener->SubscribeCut([this](TarvoFramework::SerialListener &, bool midRecord) {
          OnGPSLines(gpsLines.Cut(midRecord));
        });
    listener->Initialize();
    // Stored only once Initialize has succeeded. If opening throws, the member stays null and the
    // status keeps its old value, so a later request starts afresh.
    gpsListener = listener;
  } else if (!on && gpsListener) {
    gpsListener->Shutdown();
    gpsConnection.reset();
    gpsCutConnection.reset();
    gpsListener.reset();
  }
  gpsOutputStatus = on;
}

// Ends the listener like switching the output off does, but leaves gpsOutputStatus untouched. Does
// nothing when no listener is open.
void NereonController::StopGPSListener() {
  std::lock_guard<std::mutex> guard(gpsListenerMutex);
  if (!gpsListener)
    return;
  gpsListener->Shutdown();
  gpsConnection.reset();
  gpsCutConnection.reset();
  gpsListener.reset();
}

// A fix counts only if the event carries both time and position; otherwise lastFix keeps the
// previous one. Only changes of validity are logged: starting from invalid, the events good, good,
// bad, bad give two entries, not four.
void NereonController::GPSSampleHandler(const Tidings::GPSSampleEvent &event) {
  try {
    Guard guard(controllerMutex);
    if (event.HasTime() && event.HasGPS()) {
      lastFix.UpdateGPS(event.GetTime(), event.GetLatitude(), event.GetLongitude());
      if (!gpsValid) {
        Log(Logger::LT_WARNING, "valid GPS");
        gpsValid = true;
      }
    } else if (gpsValid) {
      Log(Logger::LT_WARNING, "invalid GPS");
      gpsValid = false;
    }
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what());
  }
}

// Signals -----------------------------------------------------------------------

NereonControllerInterface::Connection
NereonController::SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) {
  // Boost calls slots on the thread that raises the signal, here the one delivering sensor data. A
  // slow slot therefore holds up the parsing of the same block.
  return Connect(receivedDataSignal, slot);
}

// Slots get all lines completed by one block as a single string, whereas the received-data signal
// is raised once per line.
NereonControllerInterface::Connection
NereonController::SubscribeRawDataSignal(const RawDataSignal::slot_type &slot) {
  return Connect(rawDataSignal, slot);
}

NereonControllerInterface::Connection
NereonController::SubscribeAsynchResponse(const AsynchResponseSignal::slot_type &slot) {
  return Connect(asynchResponseSignal, slot);
}

NereonControllerInterface::Connection
NereonController::SubscribeTelem(const TelemSignal::slot_type &slot) {
  return Connect(telemSignal, slot);
}

NereonControllerInterface::Connection
NereonController::SubscribeDatawellSpectrum(const DatawellSpectrumSignal::slot_type &slot) {
  return Connect(datawellSpectrumSignal, slot);
}

NereonControllerInterface::Connection
NereonController::SubscribeNDBCSpectrum(const NDBCSpectrumSignal::slot_type &slot) {
  return Connect(ndbcSpectrumSignal, slot);
}

void NereonController::Log(Logger::LogType type, const std::string &text) const {
  logger.Write(type, text.c_str());
}

} // namespace Nereon
} // namespace Brinewright
