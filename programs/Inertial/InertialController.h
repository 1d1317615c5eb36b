#pragma once

#include "InertialControllerBase0.h"
#include "InertialControllerPersistSettings.h"
#include "InertialControllerSettings.h"

#include "InertialLib/InertialController3DMGXX.h"

#include "Tidings/server/SensorController.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/files/RecordFile.h"
#include "TarvoFramework/process/PowerSwitch.h"

#include <boost/shared_ptr.hpp>

#include <fstream>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Inertial {

typedef Tidings::SensorController<InertialControllerBase0, InertialCommandBase, InertialCommandID,
                                  Tidings::SensorControllerExceptions>
    InertialControllerTemplate;

// Records every packet the inertial sensor sends, and every run of bytes the protocol engine
// throws away, as a timestamped line of the output file. The serial receive thread only
// formats the line and hands it to a bounded queue; the output worker's thread writes it,
// so the receive thread never waits for the disk. The worker takes the lines in batches, so
// that it wakes a few times a second rather than once a packet: a line reaches the file at
// most outputGatherMs after it was queued, and a stop writes every line queued. Commands run
// one at a time on the template's worker thread.
//
// Running means: output file open, output worker running, sensor facade alive. Start,
// Stop and Shutdown are serialised, so a shutdown event cannot race a command.
//
// Threads and locks. Commands run on the template's worker; the shutdown event arrives on
// the thread that delivers it; the receive thread formats and queues the lines (its drop
// count is its own, and it reads the output worker's pointer only while the sensor lives,
// which is created after the worker and destroyed before it); the output worker's thread
// writes them. Locks:
// - the template's (see SensorController) are held while a command runs or an event is
//   delivered;
// - the life mutex serialises Start, Stop and Shutdown and guards the sensor, the output
//   worker's pointer and the shut-down flag;
// - the output lock guards the stream, every write to it and the unwritten-line count;
// - the output worker's firing mutex is held while it hands a line over;
// - the power keeper's lock guards the power-off verb the stop keeps while the sensor is on.
// Order: the template's locks, then the life mutex, then the output worker's firing mutex,
// then the output lock; the power keeper's lock is taken last. The sensor is destroyed with the
// life mutex alone held: its destruction waits for the receive thread.
class InertialController : public InertialControllerTemplate,
                           public Inertial3DXGXXLib::InertialController3DMGXXClient {
public:
  typedef TarvoFramework::QueueWorker<std::string> OutputWorker;

  // Lines the output worker holds at most; past that, lines are counted and dropped.
  static constexpr int outputQueueCapacity = 200;
  // How long a line waits at most for the worker; half a queue is written at once.
  static constexpr unsigned outputGatherMs = 400;
  static constexpr unsigned replyTimeoutMs = 2000;

  // Keeps a reference to the settings, which must outlive the controller. An empty state
  // file name keeps the run-time state in memory only. Each start opens the sensor's port
  // through openPort.
  InertialController(const InertialControllerSettings &settings, const std::string &stateFileName,
                     TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                     const std::string &messageSpecification,
                     const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                     const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                     TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  // Shuts down when the owner did not, so no thread outlives the members it uses.
  ~InertialController() override;

  // Starts the command handling, reads the run-time state and starts the sensor when the
  // state says so.
  void Initialize() override;
  // Stops the sensor, then the command handling. Idempotent; Start is refused afterwards.
  void Shutdown() override;
  void OnShutdownEvent() override;

  // InertialControllerBase0
  InertialControllerPersistSettings &GetPersistSettings() override { return persistSettings; }
  void SetAutoStart(bool value) override;
  void SetOutputFile(const std::string &fileName) override;
  void SetPowerImmediate(bool on) override;
  void Start() override;
  void Stop() override;

  std::string GetDefaultOutputFormatter() const override { return "basic"; }
  InertialCommandPtr ParseCommand(ParsingContext &context, bool internal) override;

  // InertialController3DMGXXClient, on the protocol engine's receive thread.
  void OnDiscard(Inertial3DXGXXLib::Inertial3DMGXXProtocol &protocol,
                 Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator first,
                 Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator last) override;
  void OnReceive(Inertial3DXGXXLib::Inertial3DMGXXProtocol &protocol,
                 Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator first,
                 Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator last) override;
  void OnGPSReport(Inertial3DXGXXLib::Inertial3DMGXXCustomMessages &,
                   Inertial3DXGXXLib::Inertial3DMGXXCustomMessages::GPSReport) override {}
  void OnAHRSReport(Inertial3DXGXXLib::Inertial3DMGXXCustomMessages &,
                    Inertial3DXGXXLib::Inertial3DMGXXCustomMessages::AHRSReport) override {}

  // Queues "<kind>,<timestamp>,<text>" unless the queue is full (then counts it); the
  // first line that fits after drops is preceded by a line that reports them.
  void WriteToQueue(const std::string &kind, const std::string &text);
  // Lines that could not be written to the output file so far.
  unsigned long UnwrittenLines() const;

  // The file opened for appending, which takes each line whole or not at all;
  // std::invalid_argument "Filename cannot be empty", or std::runtime_error "While opening
  // output file (<name>), caught ..." when it cannot be opened.
  static boost::shared_ptr<TarvoFramework::RecordFile> OpenFileStream(const std::string &fileName);

private:
  void StartLocked();
  void StopLocked();
  // Shuts the worker down after it has written every queued line.
  void DrainOutputWorker();
  void OnStringProcessed(OutputWorker &worker, const std::string &line);
  void WriteOutput(const std::string &line);
  void ReplaceOutputStream(const boost::shared_ptr<TarvoFramework::RecordFile> &stream);
  void LogLine(TarvoFramework::Logger::LogType type, const std::string &text);

  const InertialControllerSettings &settings;
  const std::string stateFileName;
  InertialControllerPersistSettings persistSettings;
  const std::string messageSpecification;
  // Opens the sensor's port at each start.
  const TarvoFramework::SerialPortFactory openPort;

  // Serialises Start, Stop and Shutdown, which come from the command worker and from the
  // thread that delivers the shutdown event.
  std::recursive_mutex lifeMutex;
  bool shutDown = false; // guarded by lifeMutex

  // Guards the output file and every write to it, the unwritten-line count and the write
  // episode.
  mutable TarvoFramework::LockableConceptMutex outputLock;
  boost::shared_ptr<TarvoFramework::RecordFile> outputStream;
  unsigned long unwrittenLines = 0;
  TarvoFramework::WriteEpisode writeEpisode;

  boost::shared_ptr<OutputWorker> outputWorker;
  TarvoFramework::SignalConnection workerConnection;
  unsigned droppedCount = 0; // touched by the receive thread alone
  boost::shared_ptr<Inertial3DXGXXLib::InertialController3DMGXX> sensor;

  // The power switch, its power-off verb kept by the broker's stop from the power-on until the
  // power-off.
  TarvoFramework::PowerSwitch powerSwitch;
};

} // namespace Inertial
} // namespace Brinewright
