/*
 * Drives the instrument over a serial line and turns what arrives into files, events and command
 * replies. Bytes from the listener go through a frame cutter, and each piece passes HandlePiece: a
 * line parsed while state is 1 goes to the raw file, and, if SelectSample picks it, also to the
 * export file and to subscribers as an event. Every piece's bytes are then offered to the slots of
 * waiting commands. Commands, the controller's own included, come from ParseCommand. Shared values
 * sit behind mutex, while the port, the archiver and reply delivery have locks of their own.
 * Initialize must precede traffic, and Shutdown undoes it.
 */
#include "TricolorController.h"

#include "TricolorCodec.h"
#include "TricolorCommands.h"

#include "TarvoFramework/stop/StopWait.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/SensorControllerRunFileCmd.h"
#include "Tidings/server/StopSerialListener.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/process/AsynchronousProcessExecutor.h"
#include "TarvoFramework/process/RunAndLog.h"
#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/values/ShellQuote.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>
#include <stdexcept>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace Brinewright {
namespace Tricolor {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
namespace fs = std::filesystem;

// RollName tests names with this suffix and PackFiles writes them, so both must use the same one.
// It goes with the -j option that Tar passes.
const char *const archiveExtension = ".tar.bzip2";

// The columns must keep the order in which WriteFile builds a record: position, local date and
// time, then the parsed instrument line.
const char *const TricolorController::fileHeader =
    "Latitude,Longitude,SysDate,SysTime,TricolorDate,TricolorTime,Channels(1-6),Pressure,"
    "Temperature";

namespace {

// First word of every line the controller builds for itself, as in "Tricolor --start".
const char *const keyword = "Tricolor";

// The result must fit in 31 characters, or strftime leaves the buffer unspecified. The two formats
// in use give 19 and 15. localtime_r is used because the listener's thread stamps records while
// other threads may be asking for the time.
std::string LocalStamp(const char *format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// Bytes 2 and 255 give "2,255,": the last comma stays, and an empty array gives an empty text.
std::string Decimal(const ByteArray &bytes) {
  std::string text;
  for (unsigned char byte : bytes)
    text += std::to_string(byte) + ",";
  return text;
}

timeval Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now;
}

} // namespace

GPSSample::GPSSample() {
  const std::time_t now = std::time(nullptr);
  // time() reports failure as -1, and the epoch stands in for it.
  SetCalendarTime(now == -1 ? 0 : now);
}

// Needs the controller's mutex held by the caller, so that a reader never sees the latitude of one
// fix with the longitude of another.
void GPSSample::UpdateGPS(std::time_t fixTime, double lat, double lon) {
  SetCalendarTime(fixTime);
  SetPosition(lat, lon);
}

// Construction opens no port and starts no archiver; that is left to Initialize, which can report
// a failure after undoing what it had begun.
TricolorController::TricolorController(
    const TricolorControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
    Logger &logger, const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
    const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber, Clock clock,
    TarvoFramework::SerialPortFactory openPort)
    : TricolorControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber),
      clock(std::move(clock)), openPort(std::move(openPort)), settings(settings),
      outfile(settings.GetDefaultOutfile()), exportState(),
      powerSwitch(broker.Stop(), "the three-channel fluorometer's power") {
  exportState.SetFilename(settings.GetDefaultExportFile());
  gainCtrl.resize(8, 3);
}

// After an explicit Shutdown this second one finds the archiver's worker gone and templateStarted
// false, so those steps do nothing.
TricolorController::~TricolorController() {
  try {
    Shutdown();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

// SelectSample calls this while it holds mutex. Code that holds the logger's lock must therefore
// not go on to take mutex, or the two threads could block each other.
void TricolorController::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

// ---- Life ---------------------------------------------------------------------------

void TricolorController::Initialize() {
  {
    // Undoes what an earlier run left behind. With stopping still set by EndPauses, every later
    // Pause would end at once; with the old header, sample events would carry a configuration that
    // has not been read in this run.
    Lock lock(mutex);
    header.clear();
    stopping = false;
    lineFault.clear();
    startWhenBack = false;
  }
  // Stands outside the try block: if it throws, nothing of this class has been started and there
  // is nothing to undo. templateStarted is set only once it has succeeded.
  TricolorControllerTemplate::Initialize();
  templateStarted = true;
  try {
    // Started before the line is opened, because InBackground without a worker runs its job on the
    // caller's thread, and a tar run would then hold up the listener.
    StartBackground(archiver);
    {
      std::lock_guard<std::mutex> guard(portMutex);
      // A fresh cutter, so that half a frame from an earlier run is not joined to the first bytes
      // of this one.
      cutter = TricolorFrame::FrameCutter();
      port = TarvoFramework::OpenLine(openPort, settings.GetSerialPortSettings(), logger);
      listener = boost::make_shared<TarvoFramework::SerialListener>(
          *port, settings.GetSerialListenerSettings(), logger);
      listenerConnection =
          listener->Subscribe([this](TarvoFramework::SerialListener &l, const ByteArray &block) {
            OnSerialReceive(l, block);
          });
      lineConnection = listener->SubscribeLine(
          [this](TarvoFramework::SerialListener &, const std::string &fault) { OnLine(fault); });
      // A frame the line cuts short is dropped, never joined to the next one.
      cutConnection = listener->SubscribeCut([this](TarvoFramework::SerialListener &, bool) {
        cutter = TricolorFrame::FrameCutter();
      });
      // Comes after the three subscriptions, so that blocks, faults and cuts find their handlers
      // from the outset.
      listener->Initialize();
    }
    std::string raw;
    {
      Lock lock(mutex);
      nSamples = 0;
      period = 1;
      powerOnDelay = 3500;
      chanMask = 0x01C7;
      // resize fills only the entries it adds. Without the clear, an array that already has eight
      // entries would keep its old values instead of going back to 3.
      gainCtrl.clear();
      gainCtrl.resize(8, 3);
      nReadingAvg = 1;
      idlePower = 1;
      nWiperRev = 0;
      // Only the text "1" switches it on; "true" or "yes" does not.
      autoStart = boost::algorithm::iequals(settings.GetAutoStart(), "1");
      raw = outfile;
    }
    // Creates the raw file with its header line, or archives one that has outgrown its limit, tar
    // run included, before Initialize returns. It must run without mutex, which RollFiles takes
    // itself.
    TarFile(raw);
    Log(Logger::LT_INFO, "TricolorController Initialization is done");
  } catch (...) {
    // Undone in reverse order of starting: the line, the archiver, the base class. exchange lets
    // the base class be shut down once only, even though the destructor calls Shutdown later.
    ReleasePort();
    StopBackground(archiver);
    if (templateStarted.exchange(false)) {
      try {
        TricolorControllerTemplate::Shutdown();
      } catch (...) {
        // The first failure is the one to report.
      }
    }
    throw;
  }
}

// Takes the listener out under portMutex, stops it without the lock, and only then lets go of the
// port.
void TricolorController::ReleasePort() {
  boost::shared_ptr<TarvoFramework::SerialListener> stopping;
  {
    std::lock_guard<std::mutex> guard(portMutex);
    listenerConnection.reset();
    lineConnection.reset();
    cutConnection.reset();
    stopping.swap(listener);
  }
  // Outside the lock: a block being handled may transmit.
  Tidings::StopSerialListener(stopping, logger);
  // Must wait until the listener has stopped, since that was built on a reference to the port. A
  // Transmit that has already copied the pointer keeps the port alive until its write ends.
  std::lock_guard<std::mutex> guard(portMutex);
  port.reset();
}

namespace {
// A named function rather than a lambda: GCC takes boost::function's copy of a captureless
// lambda for a read of uninitialized bytes.
void RunJob(TarvoFramework::QueueWorker<std::function<void()>> &,
            const std::function<void()> &job) {
  job();
}
} // namespace

// The worker is connected and initialized before it is stored, so InBackground finds either no
// worker or one that is ready for jobs.
void TricolorController::StartBackground(Background &background) {
  auto worker = boost::make_shared<BackgroundWorker>(0);
  auto connection = worker->SubscribeWorkItemProcessed(&RunJob);
  worker->Initialize();
  std::lock_guard<std::mutex> guard(backgroundMutex);
  background.worker = worker;
  background.connection = connection;
}

// Once the worker is swapped out, InBackground runs new jobs on the calling thread, while Shutdown
// deals with those already queued.
void TricolorController::StopBackground(Background &background) {
  boost::shared_ptr<BackgroundWorker> stopping;
  {
    std::lock_guard<std::mutex> guard(backgroundMutex);
    stopping.swap(background.worker);
  }
  // What is queued still runs: events and archives are not dropped at the end.
  if (stopping)
    stopping->Shutdown();
  // Dropped only after the worker has ended: queued jobs reach RunJob through this connection, and
  // without it they would be taken from the queue and never run.
  std::lock_guard<std::mutex> guard(backgroundMutex);
  background.connection.reset();
}

// Returns false only when the job was dropped. The first drop is logged and the following ones are
// just counted; a job accepted later clears backgroundFull, so the next jam is logged again.
bool TricolorController::InBackground(Background TricolorController::*which,
                                      const std::function<void()> &job) {
  // Far more than a worker ever holds while an event manager or tar is merely slow.
  static const unsigned limit = 10000;
  boost::shared_ptr<BackgroundWorker> worker;
  {
    std::lock_guard<std::mutex> guard(backgroundMutex);
    worker = (this->*which).worker;
  }
  // Before StartBackground and after StopBackground the job runs right here, and what it throws
  // reaches the caller.
  if (!worker) {
    job();
    return true;
  }
  // A queue that has reached the limit and a worker that refuses the job are treated alike.
  // Neither lock is held, so the worker's own locking cannot get entangled with them.
  const bool queued = worker->CountEnqueued() < limit && worker->EnqueueWorkItem(job, false);
  bool firstDrop = false;
  {
    Lock lock(mutex);
    if (queued) {
      backgroundFull = false;
      return true;
    }
    ++jobsDropped;
    firstDrop = !backgroundFull;
    backgroundFull = true;
  }
  if (firstDrop)
    Log(Logger::LT_ERROR, "A background worker is " + std::to_string(limit) +
                              " jobs behind: its jobs are dropped until it catches up");
  return false;
}

// The line goes before the archiver, because a piece still being handled may queue files to pack.
// A failure of the base class is logged and not thrown. Initialize can start everything again
// afterwards.
void TricolorController::Shutdown() {
  // First: the worker joined below may be inside a power-on's pause.
  EndPauses();
  ReleasePort();
  StopBackground(archiver);
  if (templateStarted.exchange(false)) {
    try {
      TricolorControllerTemplate::Shutdown();
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING, std::string("Stopping the command worker failed: ") + e.what());
    }
  }
}

void TricolorController::OnShutdownEvent() {
  // Before the power-off, so that a power-on under way does not switch the instrument on again.
  EndPauses();
  // SwitchPower logs the status, and the shutdown goes on whatever it was.
  PowerOff();
  Shutdown();
}

// A fix counts only if it has both time and position. gpsValid is 1.0 or 0.0 and serves to log
// changes only, not every event. Losing the fix does not touch sample, so records go on carrying
// the last good position. CORBA and standard exceptions end here.
void TricolorController::OnGPSSampleEvent(const Tidings::GPSSampleEvent &gps) {
  try {
    if (gps.HasTime() && gps.HasGPS()) {
      const double lat = gps.GetLatitude();
      const double lon = gps.GetLongitude();
      const std::time_t fixTime = gps.GetTime().tv_sec;
      bool becameValid = false;
      // The position is kept twice: position supplies FireReportedEvent, while sample supplies the
      // file records and the distance selection.
      position.Note(lat, lon);
      {
        Lock lock(mutex);
        sample.UpdateGPS(fixTime, lat, lon);
        becameValid = gpsValid == 0.0;
        gpsValid = 1.0;
      }
      if (becameValid)
        Log(Logger::LT_WARNING, "valid GPS");
      return;
    }
    bool becameInvalid = false;
    {
      Lock lock(mutex);
      becameInvalid = gpsValid == 1.0;
      gpsValid = 0.0;
    }
    if (becameInvalid)
      Log(Logger::LT_WARNING, "invalid GPS");
  } catch (const CORBA::Exception &e) {
    Log(Logger::LT_ERROR, std::string("Caught ") + e._rep_id());
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what());
  }
}

// Tries the run-file command first, then each command class in the order of the table, and returns
// the first command found. It either returns a command or throws; an empty pointer never reaches
// the caller.
TricolorCommandPtr TricolorController::ParseCommand(ParsingContext &context, bool) {
  TarvoFramework::CmdLineParser parser(context.commandText);
  typedef Tidings::SensorControllerRunFileCmd<TricolorControllerBase0, TricolorCommandBase,
                                              TricolorCommandID,
                                              Tidings::SensorControllerExceptions>
      RunFileCmd;
  static const std::string runWords[] = {keyword, "--run"};
  if (TricolorCommandPtr command = RunFileCmd::Parse(runWords, 2, *this, parser, context, logger))
    return command;
  typedef TricolorCommandPtr (*Parser)(TricolorControllerBase0 &,
                                       const TarvoFramework::CmdLineParser &, ParsingContext &,
                                       Logger &, const TricolorControllerSettings &);
  static const Parser parsers[] = {
      &TricolorPowerCommand::Parse,     &TricolorStartCommand::Parse,
      &TricolorStopCommand::Parse,      &TricolorGetConfigCommand::Parse,
      &TricolorSetConfigCommand::Parse, &TricolorStatusCommand::Parse,
      &TricolorGetDateTime::Parse,      &TricolorSetDateTime::Parse,
      &TricolorGetCalibration::Parse,   &TricolorGetIdCommand::Parse,
      &TricolorSelectCommand::Parse,    &TricolorExportCommand::Parse};
  // An empty pointer hands the line to the next parser. A parser that throws ends the search, so
  // the caller gets its message about wrong tokens rather than the general one below.
  for (Parser parse : parsers)
    if (TricolorCommandPtr command = parse(*this, parser, context, logger, settings))
      return command;
  throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
}

// The subscription lasts as long as a copy of the returned pointer; when the last one goes, the
// slot is disconnected.
boost::shared_ptr<boost::signals2::scoped_connection>
TricolorController::SubscribeReportedEvent(const ReportedEventSignal::slot_type &slot) {
  return boost::make_shared<boost::signals2::scoped_connection>(reportedEventSignal.connect(slot));
}

// Connecting and disconnecting both take receivedFiringMutex, which HandlePiece holds while the
// slots run. A slot that subscribes or releases its connection from inside a delivery would
// therefore block itself. The release function uses this controller, so the connection must go
// before it does.
TarvoFramework::SignalConnection
TricolorController::SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) {
  std::lock_guard<std::mutex> firing(receivedFiringMutex);
  // Released between two deliveries only: a command's slot then never runs
  // after the command has dropped its connection and ended.
  return TarvoFramework::SignalConnection(
      new boost::signals2::scoped_connection(receivedDataSignal.connect(slot)),
      [this](boost::signals2::scoped_connection *connection) {
        std::lock_guard<std::mutex> firing(receivedFiringMutex);
        delete connection;
      });
}

// ---- Frames ---------------------------------------------------------------------------

void TricolorController::Checksum(const ByteArray &frame, ByteArray &target) {
  TricolorFrame::Checksum(frame, target);
}

// Takes the frame without its checksum and leaves it unchanged; the checksum is worked out on a
// copy. An empty frame gives -1 and sends nothing, a closed port throws PortClosed, and a failed
// write shows only in the log.
int TricolorController::Transmit(const ByteArray &frame) {
  if (frame.empty()) {
    Log(Logger::LT_ERROR, "Transmit data is empty");
    return -1;
  }
  if (logger.LogEnabled(Logger::LT_DEBUG))
    Log(Logger::LT_DEBUG, "TX data = " + Decimal(frame));
  ByteArray whole(frame);
  Checksum(frame, whole);
  // The pointer is copied under the lock and the write done without it: a slow write does not hold
  // portMutex, and the port cannot be destroyed under it by ReleasePort.
  boost::shared_ptr<TarvoFramework::ISerialPort> line;
  {
    std::lock_guard<std::mutex> guard(portMutex);
    line = port;
  }
  if (!line)
    throw TarvoFramework::ISerialPort::PortClosed("Transmit: the instrument port is not open");
  if (line->Write(whole) == -1) {
    std::string text = "Failed to transmit";
    for (unsigned char byte : whole)
      text += " " + std::to_string(byte);
    Log(Logger::LT_ERROR, text);
  }
  return 0;
}

void TricolorController::Ping() {
  Transmit(TricolorFrame::Bytes({0, 0}));
}

// Throws PortClosed before Initialize and after ReleasePort, as Transmit does, and likewise works
// on its own copy of the pointer.
void TricolorController::SetDtr(bool on) {
  boost::shared_ptr<TarvoFramework::ISerialPort> line;
  {
    std::lock_guard<std::mutex> guard(portMutex);
    line = port;
  }
  if (!line)
    throw TarvoFramework::ISerialPort::PortClosed("SetDtr: the instrument port is not open");
  line->SetDtr(on);
}

std::time_t TricolorController::CovertToTick(const ByteArray &bytes) {
  return TricolorFrame::CovertToTick(bytes);
}

std::string TricolorController::ParseData(const ByteArray &block) {
  return TricolorFrame::ParseData(block);
}

// Runs as a listener callback. An empty block reports a quiet line, which lets the cutter give up
// what it was holding. One block may yield no piece or several, since frames need not match the
// listener's blocks.
void TricolorController::OnSerialReceive(TarvoFramework::SerialListener &, const ByteArray &block) {
  std::vector<TricolorFrame::FrameCutter::Piece> pieces;
  if (block.empty()) {
    cutter.Quiet(pieces);
  } else {
    {
      // Bytes prove that the instrument is alive, so the -1 left by a power-off becomes 0. A
      // running state of 1 is kept, or the first block of a sample would stop the recording.
      Lock lock(mutex);
      if (state != 1)
        state = 0;
    }
    if (logger.LogEnabled(Logger::LT_DEBUG)) {
      Logger::Locked locked(logger);
      locked->Write(Logger::LT_DEBUG,
                    ("OnSerialReceive() len = " + std::to_string(block.size())).c_str());
      locked->Write(Logger::LT_DEBUG, ("RX data = " + Decimal(block)).c_str());
    }
    cutter.Feed(block, pieces);
  }
  for (const auto &piece : pieces)
    HandlePiece(piece);
}

// Recording and reply delivery have separate try blocks, so a full disk or an unreadable number
// does not keep a waiting command from its reply.
void TricolorController::HandlePiece(const TricolorFrame::FrameCutter::Piece &piece) {
  std::string raw;
  {
    Lock lock(mutex);
    raw = outfile;
  }
  // A failing file, event manager or slot must not end the listener's thread.
  try {
    // Rolled before the line is written, so that the line goes into the new file. Only the
    // renaming happens on this thread; packing is left to the archiver.
    const std::vector<std::string> moved = RollFiles(raw);
    if (!moved.empty())
      InBackground(&TricolorController::archiver, [this, moved] { PackFiles(moved); });
    // A piece that is no frame gives an empty line and is not recorded, and neither is a line that
    // comes while state is not 1. The bytes still go to the slots below.
    const std::string line = piece.frame ? ParseData(piece.bytes) : std::string();
    if (!line.empty() && GetState() == 1) {
      // The raw file comes first: HandleSampleData throws if a field is not a number, and by then
      // the line is already kept.
      WriteFile(0, line, raw);
      HandleSampleData(line);
    }
  } catch (const CORBA::Exception &e) {
    Log(Logger::LT_ERROR, std::string("Handling a sample failed: CORBA exception ") + e._rep_id());
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Handling a sample failed: " + Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what());
  }
  try {
    std::lock_guard<std::mutex> firing(receivedFiringMutex);
    receivedDataSignal(*this, piece.bytes);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "A reply handler failed: " + Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what());
  }
}

// ---- Samples and headers ----------------------------------------------------------------

void TricolorController::HandleSampleData(const std::string &line) {
  // A comma anywhere makes commas the separators, otherwise blanks and tabs. Neighbouring
  // separators are not merged, so two blanks in a row give an empty field, which std::stod rejects
  // if it falls on a number.
  std::string trimmed = boost::algorithm::trim_copy(line);
  std::vector<std::string> fields;
  if (trimmed.find(',') != std::string::npos)
    boost::algorithm::split(fields, trimmed, boost::algorithm::is_any_of(","));
  else
    boost::algorithm::split(fields, trimmed, boost::algorithm::is_any_of(" \t"));
  // Date, time, the channels and the last two: pressure and temperature.
  if (fields.size() < 4)
    return;
  // Cannot wrap, since at least four fields are left here. "7/4/2013,5:6:7,10,20,30,1.5,4.2" has
  // seven fields, hence three channels, with pressure in field 5 and temperature in field 6.
  const std::size_t channels = fields.size() - 4;
  if (channels != 3)
    Log(Logger::LT_WARNING,
        "Sample line with " + std::to_string(channels) + " channels instead of 3: " + line);
  // Missing channels read as 0. With five channels the last two reach the files but not the event,
  // and pressure and temperature are still right because they are taken from the end.
  auto channel = [&](std::size_t i) { return i < channels ? std::stod(fields[2 + i]) : 0.0; };
  const double c1 = channel(0), c2 = channel(1), c3 = channel(2);
  const double pressure = std::stod(fields[fields.size() - 2]);
  const double temperature = std::stod(fields.back());
  TricolorEvent event(broker);
  {
    Lock lock(mutex);
    if (!header.empty())
      event.SetHeader(header);
  }
  event.SetDate(fields[0]);
  event.SetTime(fields[1]);
  event.SetDataC1(c1);
  event.SetDataC2(c2);
  event.SetDataC3(c3);
  event.SetPressure(pressure);
  event.SetTemperature(temperature);
  event.SetCompressedData(c1, c2, c3, pressure, temperature);
  // SelectSample hands over the file name under the same lock as its decision, so a change of
  // export file cannot fall between the two.
  std::string file;
  if (!SelectSample(file))
    return;
  // The line reaches its file before, and whatever becomes of, its event.
  WriteFile(0, line, file);
  // On the listener thread: publishing only queues the event for the event manager.
  try {
    // If this fails, the sample still counts as exported: SelectSample has already moved its
    // counters on, and the line is not offered again.
    FireReportedEvent(event);
  } catch (const CORBA::Exception &e) {
    Log(Logger::LT_ERROR,
        std::string("Publishing a sample failed: CORBA exception ") + e._rep_id());
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Publishing a sample failed: " + Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what());
  }
}

unsigned long TricolorController::GetJobsDropped() const {
  Lock lock(mutex);
  return jobsDropped;
}

// Decides whether the current sample is exported, and fileName is set in either case. On true the
// bookkeeping is already done, so it must be called once per sample. Mode None exports nothing.
bool TricolorController::SelectSample(std::string &fileName) {
  std::string debug;
  bool selected = false;
  Lock lock(mutex);
  exportState.SetFlag(false);
  fileName = exportState.GetFilename();
  const TricolorSelect::Mode mode = select.GetMode();
  switch (mode) {
  case TricolorSelect::Mode::Samples:
    // With N = 3 the counter goes 1, 2, 3; the third sample is selected and the counter returns to
    // 0. If the limit refuses it, the counter goes on to 4 and the next permitted sample is taken.
    select.SetSampleCounter(select.GetSampleCounter() + 1);
    debug = "sampleN = " + std::to_string(select.GetSampleN()) +
            " - sampleCounter = " + std::to_string(select.GetSampleCounter());
    // At least: a sample held back by the export limit must not stall the count.
    selected = select.GetSampleCounter() >= select.GetSampleN();
    break;
  case TricolorSelect::Mode::Time: {
    // The interval counts sampling periods: interval 2 and period 30 ask for 60 seconds, less 0.2,
    // so a sample arriving after 59.9 is not put off for another period. An exported time of 0
    // means none yet and selects at once.
    const float delta = TarvoFramework::GetSystemUpTimeSeconds() - exportState.GetExportedTime();
    debug = "delta time = " + std::to_string(delta);
    selected = exportState.GetExportedTime() == 0 ||
               static_cast<double>(delta) >= select.GetInterval() * static_cast<int>(period) - 0.2;
    break;
  }
  case TricolorSelect::Mode::Distance: {
    // Measured from the position of the last exported sample, not from the previous sample, so
    // slow movement adds up. A fraction in the limit is cut off: 10.9 compares as 10.
    const double d = exportState.CalDistance(sample.GetLatitude(), sample.GetLongitude());
    selected = d >= static_cast<long long>(select.GetDistance());
    if (selected)
      debug = "distance = " + std::to_string(d);
    break;
  }
  case TricolorSelect::Mode::None:
    break;
  }
  if (!debug.empty())
    Log(Logger::LT_DEBUG, debug);
  // A sample that is refused here leaves counter, time and position alone, so the next one is
  // measured from the same starting point.
  if (!selected || !exportState.Allows())
    return false;
  if (mode == TricolorSelect::Mode::Samples)
    select.SetSampleCounter(0);
  else if (mode == TricolorSelect::Mode::Time)
    exportState.SetExportedTime(TarvoFramework::GetSystemUpTimeSeconds());
  else if (mode == TricolorSelect::Mode::Distance) {
    exportState.SetLatitude(sample.GetLatitude());
    exportState.SetLongitude(sample.GetLongitude());
  }
  // Exports are counted only while a positive count is set.
  if (exportState.GetCount() > 0)
    exportState.SetCounter(exportState.GetCounter() + 1);
  exportState.SetFlag(true);
  return true;
}

void TricolorController::SetExportCount(std::int32_t count) {
  Lock lock(mutex);
  exportState.SetCount(count);
}

// The path is worked out before the lock is taken and before anything changes, so if that throws,
// the former export file stays in use.
void TricolorController::SetExportOutput(const std::string &fileName) {
  const std::string path = TarvoFramework::CallerFilePath(
      TarvoFramework::DirectoryOf(settings.GetDefaultExportFile()), fileName,
      {"Tricolor-config.xml", settings.GetDefaultOutfile(), settings.GetDefaultTarFile(),
       settings.GetDefaultTarExportFile()});
  Lock lock(mutex);
  exportState.SetFilename(path);
}

// Stamping the present uptime makes the first export wait a full interval; an exported time of 0
// would let the next sample through at once.
void TricolorController::SetSelectTime(std::int32_t periods) {
  Lock lock(mutex);
  select.SetInterval(periods);
  exportState.SetExportedTime(TarvoFramework::GetSystemUpTimeSeconds());
}

void TricolorController::SetSelectSamples(std::int32_t n) {
  Lock lock(mutex);
  select.SetSampleN(n);
}

void TricolorController::SetSelectDistance(double metres) {
  Lock lock(mutex);
  select.SetDistance(metres);
}

// ---- Commands the controller runs itself ----------------------------------------------

std::string TricolorController::RunOwnCommand(const char *verb) {
  // Runs the command on the calling thread and waits for its result; an empty text means success.
  // Only a failure from GetResult is turned into text, while what ParseCommand or Execute throws
  // goes on to the caller. It must not be called on the listener's thread, which has to deliver
  // the reply.
  ParsingContext context(*this, std::string(keyword) + " " + verb, TricolorCommandID());
  TricolorCommandPtr command = ParseCommand(context, true);
  command->Execute();
  try {
    command->GetResult();
  } catch (const std::exception &e) {
    return e.what();
  }
  return {};
}

void TricolorController::RunOwnCommandLogged(const char *verb) {
  const std::string failure = RunOwnCommand(verb);
  // Nobody waits for these; the log keeps what went wrong.
  if (!failure.empty())
    Log(Logger::LT_WARNING, std::string(verb) + " failed: " + failure);
}

// Returns without waiting for a result, which makes it usable from the listener's thread.
void TricolorController::QueueOwnCommand(const char *verb) {
  EnqueueOwnCommand(std::string(keyword) + " " + verb, "TricolorController");
}

// Runs on the listener's thread. An instrument that was sampling when its line went may come
// back from a power cycle, idle and silent: it is started again on the command worker (the
// exchange needs this thread to deliver the reply).
void TricolorController::OnLine(const std::string &fault) {
  bool restart = false;
  {
    Lock lock(mutex);
    lineFault = fault;
    if (!fault.empty()) {
      // The earlier value is kept because a second fault may arrive after state has left 1. State
      // 1, a fault, state 0, another fault, then an empty text still leads to a restart.
      startWhenBack = startWhenBack || state == 1;
    } else {
      restart = startWhenBack;
      startWhenBack = false;
      // The old sampling state no longer holds. Until state is 1 again, HandlePiece records no
      // lines.
      if (restart && state == 1)
        state = 0;
    }
  }
  if (!restart)
    return;
  Log(Logger::LT_INFO, "The instrument's line is back: starting it again");
  QueueOwnCommand("--start");
}

// Empty while the line is in order.
std::string TricolorController::GetLineFault() const {
  Lock lock(mutex);
  return lineFault;
}

void TricolorController::GetId() {
  RunOwnCommandLogged("--getid");
}

// A power-on or a start that failed is the calling command's failure: the caller hears it.
void TricolorController::ForcePowerOn() {
  const std::string failure = RunOwnCommand("--on");
  if (!failure.empty())
    throw std::runtime_error(failure);
}

void TricolorController::GetConfig() {
  RunOwnCommandLogged("--getconfig");
}

void TricolorController::Start() {
  const std::string failure = RunOwnCommand("--start");
  if (!failure.empty())
    throw std::runtime_error(failure);
  // The outcome is ignored: a shutdown cuts the wait short without turning a successful start into
  // a failure.
  Pause(3);
}

void TricolorController::Stop() {
  RunOwnCommandLogged("--stop");
}

// Published once by itself, and kept so that later sample events carry it too.
void TricolorController::HandleSampleHeader(const std::string &text) {
  Log(Logger::LT_DEBUG, "Handle TricolorHeaderSample");
  {
    Lock lock(mutex);
    header = text;
  }
  TricolorEvent event(broker);
  event.SetHeader(text);
  FireReportedEvent(event);
}

// Stamped with the time of publishing, not that of the sample, and with the last noted position,
// or a default one if no fix has come yet. The slots run on the calling thread, and what they
// throw reaches the caller.
void TricolorController::FireReportedEvent(TricolorEvent &event) {
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  timeval now = Now();
  reportedEventSignal(event, now, fix.latitude, fix.longitude);
}

std::string TricolorController::GetHeader() const {
  Lock lock(mutex);
  return header;
}

// ---- Files ------------------------------------------------------------------------------

void TricolorController::StartFile(const std::string &fileName) {
  // A failure is only logged. WriteFile then tries its own append and counts the record as lost if
  // that fails too.
  try {
    // Whole or not at all, as every record.
    std::string failure;
    if (!TarvoFramework::RecordFile::AppendTo(fileName, std::string(fileHeader) + "\n", failure))
      throw std::runtime_error("cannot create '" + fileName + "' (" + failure + ")");
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("WriteFile exception: ") + e.what());
  }
}

// Adds position and local time in front of the line, creating the file with its header line if it
// is absent. A failed write is counted and logged rather than thrown. It takes mutex several
// times, so it must be called without it.
void TricolorController::WriteFile(int, const std::string &line, const std::string &fileName) {
  if (!fs::exists(fileName)) {
    StartFile(fileName);
    // RollFiles consults this set to tell export files created here from files that were already
    // there, which it leaves alone.
    Lock lock(mutex);
    createdExportFiles.insert(fileName);
  }
  double lat, lon;
  {
    Lock lock(mutex);
    lat = sample.GetLatitude();
    lon = sample.GetLongitude();
  }
  std::ostringstream record;
  // The precision counts significant digits, not decimals. Nine for 48.1234567 and ten for
  // 123.4567891 both keep seven decimals.
  record.precision(9);
  record << lat << ",";
  record.precision(10);
  record << lon << "," << LocalStamp("%d-%m-%Y,%H:%M:%S") << "," << line << "\n";
  // Whole or not at all: a record that a full disk cuts short leaves nothing behind.
  std::string failure;
  bool written = false;
  // AppendTo may return false or throw; either way written stays false and the loss is counted
  // below. After an exception failure may be empty, hence the test when the message is built.
  try {
    written = TarvoFramework::RecordFile::AppendTo(fileName, record.str(), failure);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("WriteFile exception: ") + e.what());
  }
  bool firstLoss = false;
  bool again = false;
  std::uint64_t lost = 0;
  {
    Lock lock(mutex);
    // Each file has its own episode, so a failing export file does not hide trouble with the raw
    // file. The entry is erased once the file is no longer failing, so the reference must not be
    // used after that.
    TarvoFramework::WriteEpisode &episode = writeEpisodes[fileName];
    if (written) {
      again = episode.Written(lost);
    } else {
      ++recordsNotWritten;
      firstLoss = episode.Lost();
    }
    if (!episode.Failing())
      writeEpisodes.erase(fileName);
  }
  // Once per episode, so that a lost file system does not flood the log.
  if (firstLoss)
    Log(Logger::LT_ERROR, "Records cannot be written to '" + fileName + "'" +
                              (failure.empty() ? std::string() : " (" + failure + ")"));
  if (again)
    Log(Logger::LT_NOTICE, "Records are written to '" + fileName + "' again after " +
                               std::to_string(lost) + " lost record(s)");
}

unsigned long TricolorController::GetRecordsNotWritten() const {
  Lock lock(mutex);
  return recordsNotWritten;
}

// Rolls and packs on the calling thread. HandlePiece keeps the two apart, because tar would hold
// up reception.
void TricolorController::TarFile(const std::string &fileName) {
  PackFiles(RollFiles(fileName));
}

// The size of the raw file alone decides, and the export file is moved along with it under the
// same time stamp. Returns the new names, raw file first, or nothing if there is nothing to pack.
// The next WriteFile creates the files afresh.
std::vector<std::string> TricolorController::RollFiles(const std::string &fileName) {
  std::error_code error;
  if (!fs::exists(fileName, error)) {
    StartFile(fileName);
    return {};
  }
  // A negative limit is raised to 0 before the conversion; -1 would otherwise become the largest
  // value and the file would never be rolled. With 0, any file that is not empty is rolled. A size
  // that cannot be read leaves the file in place.
  const std::uintmax_t size = fs::file_size(fileName, error);
  if (error || size <= static_cast<std::uintmax_t>(std::max(settings.GetOutfileSize(), 0)))
    return {};
  const std::string stamp = LocalStamp("%Y%m%d_%H%M%S");
  const std::string rawMoved = RollName(settings.GetDefaultTarFile() + "_" + stamp);
  fs::rename(fileName, rawMoved, error);
  if (error) {
    Log(Logger::LT_ERROR, "Moving '" + fileName + "' to '" + rawMoved +
                              "' failed: " + error.message() + "; it keeps growing");
    return {};
  }
  std::vector<std::string> moved{rawMoved};
  std::string exported;
  bool ours = false;
  {
    // Name and ownership are read under one lock, so they belong to the same export file. The
    // default export file counts as the program's own even if it existed before.
    Lock lock(mutex);
    exported = exportState.GetFilename();
    ours = exported == settings.GetDefaultExportFile() || createdExportFiles.count(exported) > 0;
  }
  if (!fs::exists(exported, error)) {
    Log(Logger::LT_INFO, "No export file '" + exported + "' to archive");
    return moved;
  }
  if (!ours) {
    Log(Logger::LT_INFO,
        "The export file '" + exported + "' was not created by this program and is not archived");
    return moved;
  }
  const std::string exportMoved = RollName(settings.GetDefaultTarExportFile() + "_" + stamp);
  // If this move fails, the raw file has still been rolled and is returned for packing.
  fs::rename(exported, exportMoved, error);
  if (error) {
    Log(Logger::LT_ERROR,
        "Moving '" + exported + "' to '" + exportMoved + "' failed: " + error.message());
    return moved;
  }
  {
    // Forgotten with the move: a file that someone else later puts under this name is not taken
    // for the program's own. WriteFile enters it again if it creates one.
    Lock lock(mutex);
    createdExportFiles.erase(exported);
  }
  moved.push_back(exportMoved);
  return moved;
}

// A name is free only if three places are: for "/data/raw_1" the file itself,
// "/data/raw_1.tar.bzip2" beside it, and "raw_1.tar.bzip2" in the archive directory. Two rolls
// within one second thus do not collide.
std::string TricolorController::RollName(const std::string &stem) const {
  const std::string &directory = settings.GetDefaultTarDir();
  return TarvoFramework::FirstFreeName(stem, [&](const std::string &name) {
    const std::string archive = name + archiveExtension;
    return TarvoFramework::PathTaken(name) || TarvoFramework::PathTaken(archive) ||
           TarvoFramework::PathTaken((fs::path(directory) / fs::path(archive).filename()).string());
  });
}

// Each file gets its own archive, and one that fails does not keep the next from being packed.
void TricolorController::PackFiles(const std::vector<std::string> &moved) {
  for (const std::string &file : moved)
    Tar(file + archiveExtension, file);
}

// The data file is removed only after tar has succeeded, and the archive only after it has been
// copied, so a failure at any step leaves a copy. Returns false only if tar failed; an archive
// that could not be copied still counts as success.
bool TricolorController::Tar(const std::string &archive, const std::string &fileName) {
  const std::vector<std::string> command{"tar", "-cvjf", TarvoFramework::AsOperand(archive),
                                         TarvoFramework::AsOperand(fileName)};
  Log(Logger::LT_INFO,
      "Tar: " + TarvoFramework::AsynchronousProcessExecutor::GetCommandLineSummary(command));
  if (!TarvoFramework::RunAndLog(logger, command)) {
    Log(Logger::LT_ERROR, "Archiving '" + fileName + "' failed; the data stays in that file");
    return false;
  }
  std::error_code error;
  fs::remove(fileName, error);
  const std::string &directory = settings.GetDefaultTarDir();
  if (directory.find("/mnt/XDATA") == std::string::npos) {
    // -n: a sudo that would ask for a password fails at once instead of waiting.
    TarvoFramework::RunAndLog(logger, {"sudo", "-n", "mkdir", "/mnt/XDATA"});
    TarvoFramework::RunAndLog(logger, {"sudo", "-n", "mkdir", "--", directory});
  }
  // Never over an earlier archive: the roll chose a name no copy has.
  fs::copy_file(archive, fs::path(directory) / fs::path(archive).filename(), fs::copy_options::none,
                error);
  if (error) {
    Log(Logger::LT_ERROR, "Copying '" + archive + "' to '" + directory +
                              "' failed: " + error.message() + "; the archive stays where it is");
    return true;
  }
  fs::remove(archive, error);
  return true;
}

// ---- Power and state ----------------------------------------------------------------------

int TricolorController::SwitchPower(bool on) {
  // Without a configured verb nothing is switched: state stays as it is and the result is 0.
  // Otherwise state becomes 0 for on and -1 for off, whatever status came back, and the caller
  // gets that status.
  const TarvoFramework::PowerResult result =
      powerSwitch.Switch(on, settings.GetPowerOnVerb(), settings.GetPowerOffVerb());
  if (result.outcome == TarvoFramework::PowerResult::Outcome::NoVerb)
    return 0;
  Log(Logger::LT_INFO, std::string(on ? "Power ON" : "Power OFF") + " returned status " +
                           std::to_string(result.WaitStatus()) + result.Note());
  SetState(on ? 0 : -1);
  return result.WaitStatus();
}

int TricolorController::PowerOn() {
  return SwitchPower(true);
}

int TricolorController::PowerOff() {
  return SwitchPower(false);
}

int TricolorController::GetState() const {
  Lock lock(mutex);
  return state;
}

void TricolorController::SetState(int value) {
  Lock lock(mutex);
  state = value;
}

// True if the whole time went by, false if a shutdown or a stop of the process cut it short. A
// negative time counts as 0. Waiting releases mutex, so the listener can go on working meanwhile.
bool TricolorController::Pause(int seconds) {
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  std::unique_lock<std::mutex> lock(mutex);
  return !stop.WaitFor(lock, stopWake, std::chrono::seconds(std::max(seconds, 0)),
                       [&] { return stopping || stop.Requested(); });
}

// The flag is set under mutex, so a Pause that has just tested it cannot miss the wake-up. It
// stays set, and later pauses end at once until Initialize clears it.
void TricolorController::EndPauses() {
  {
    Lock lock(mutex);
    stopping = true;
  }
  stopWake.notify_all();
}

bool TricolorController::GetAutoStart() const {
  Lock lock(mutex);
  return autoStart;
}

// ---- Configuration cache --------------------------------------------------------------------

#define TRICOLOR_CACHED(Name, Type, member)                                                        \
  Type TricolorController::GetCfg##Name() const {                                                  \
    Lock lock(mutex);                                                                              \
    return member;                                                                                 \
  }                                                                                                \
  void TricolorController::SetCfg##Name(Type value) {                                              \
    Lock lock(mutex);                                                                              \
    member = value;                                                                                \
  }

// These touch only the cached copy and send nothing to the instrument. Each call locks by itself,
// so two settings read one after the other may come from different updates. SelectSample uses
// period to turn its interval into seconds.
TRICOLOR_CACHED(NSamples, std::uint16_t, nSamples)
TRICOLOR_CACHED(Period, std::uint16_t, period)
TRICOLOR_CACHED(PowerOnDelay, std::uint16_t, powerOnDelay)
TRICOLOR_CACHED(ChanMask, std::uint16_t, chanMask)
TRICOLOR_CACHED(NReadingAvg, std::uint16_t, nReadingAvg)
TRICOLOR_CACHED(IdlePower, std::uint8_t, idlePower)
TRICOLOR_CACHED(NWiperRev, std::uint8_t, nWiperRev)

#undef TRICOLOR_CACHED

ByteArray &TricolorController::GetCfgGainCtrl() {
  // Changed in place only by the commands, on the command thread.
  return gainCtrl;
}

void TricolorController::SetCfgGainCtrl(const ByteArray &value) {
  Lock lock(mutex);
  // value may be the very array that GetCfgGainCtrl handed out and the caller changed in place;
  // there is then nothing to copy.
  if (&value != &gainCtrl)
    gainCtrl = value;
}

} // namespace Tricolor
} // namespace Brinewright
