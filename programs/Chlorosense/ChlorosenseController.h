#pragma once

#include "ChlorosenseCalibrationSettings.h"
#include "ChlorosenseCodec.h"
#include "ChlorosenseControllerBase0.h"
#include "ChlorosenseSelectExport.h"

#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorController.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/files/RecordFile.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/values/LineMachine.h"

#include <boost/signals2.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <vector>

namespace Brinewright {
namespace Chlorosense {

typedef Tidings::SensorController<ChlorosenseControllerBase0, ChlorosenseCommandBase,
                                  ChlorosenseCommandID, Tidings::SensorControllerExceptions>
    ChlorosenseControllerTemplate;

// The fluorometer: its serial line, power verbs, data lines, raw and export
// files, calibration, and the header requested every so many minutes.
//
// Threads and locks:
// - The serial listener's thread handles every received line: it writes the
//   raw and export files, updates the readings and fires the sample signal
//   and, under lineFiringMutex, the received-line signal that completes the
//   running command.
// - The template's worker runs commands, one at a time, each under
//   dialogueMutex; Initialize, on the owner's thread, holds it while it sets
//   up the instrument, so that queued commands wait for that.
// - The every-minute thread requests the timed header under dialogueMutex,
//   so never in the middle of a command's dialogue.
// - ORB threads and the event handlers read the values, under stateMutex only,
//   and set the position.
// portMutex guards the port and listener pointers; stateMutex the header,
// lists, calibration, selection, readings and file names; stopMutex the
// stopping flag a command's pause waits on; lineFiringMutex the received-line
// signal's slots; the position has its own lock.
// The one order: the template's locks, then dialogueMutex, then
// lineFiringMutex, then portMutex or stateMutex (never both), then the
// position's. stopMutex is taken alone. No signal fires under portMutex or
// stateMutex; the listener's thread never takes dialogueMutex, so a command
// that holds it can wait for a line.
class ChlorosenseController : public ChlorosenseControllerTemplate,
                              public ChlorosenseControllerPause {
public:
  struct header_t {
    std::string serial;
    std::string version;
    bool calibrated = false;
    std::vector<double> temperatureParams;
    std::vector<double> referenceParams;
    std::vector<double> signalParams;
  };
  // controller, signal, reference, raw temperature, concentration, temperature, header.
  typedef boost::signals2::signal<void(ChlorosenseController &, double, double, double, double,
                                       double, const header_t &)>
      SampleSignal;
  typedef boost::signals2::signal<void(ChlorosenseController &, const header_t &)> HeaderSignal;
  // Never fired by the controller; kept for the program's tag reports.
  typedef boost::signals2::signal<void(const std::string &, const timeval &, double, double)>
      ReportedTagSignal;
  // The system time; replaceable so that tests choose the date and the minute.
  typedef std::function<timeval()> Clock;

  // openPort opens the instrument's line from the settings' port settings at each Initialize.
  ChlorosenseController(
      const ChlorosenseControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
      TarvoFramework::Logger &logger, const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
      const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber, Clock clock = SystemClock,
      TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  ~ChlorosenseController() override;

  void Initialize() override;
  // Idempotent; joins the every-minute thread.
  void Shutdown() override;
  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) override;
  void OnShutdownEvent() override;
  void OnProcessCommand(CommandWorker &worker, const CommandPtr &command) override;
  ChlorosenseCommandPtr ParseCommand(ParsingContext &context, bool internal) override;

  // Listener-thread entries.
  void OnSerialReceive(TarvoFramework::SerialListener &listener,
                       const TarvoFramework::ByteArray &bytes);
  void ReceiveDataString(const std::string &line, bool mayBeData = true);

  // ChlorosenseControllerBase0
  void Send(const std::string &text) override;
  TarvoFramework::SignalConnection
  SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) override;
  double GetLatitude() const override { return position.LastOr(filesNoFix).latitude; }
  double GetLongitude() const override { return position.LastOr(filesNoFix).longitude; }
  timeval GetDateTime() override { return clock(); }
  int CreateFile(const std::string &fileName) override;
  std::string GetRawFileName() const override;
  void SetRawFileName(const std::string &fileName) override;
  int PowerOn() override;
  int PowerOff() override;
  void FireHeaderEvent() override;
  void SetTemperatureParam(const std::string &text) override;
  void SetFluoroSigParam(const std::string &text) override;
  void SetFluoroRefParam(const std::string &text) override;
  void SetSerial(const std::string &serial) override;
  void SetVersion(const std::string &version) override;
  double GetTemperature() const override;
  double GetConcentration() const override;
  void SetExportCount(long count) override;
  void StopExporting() override;
  int SetExportOutput(const std::string &fileName) override;
  void SetSelectTime(int seconds) override;
  void SetSelectDistance(double metres) override;
  void SetSelectSamples(int count) override;
  void SetCalibTemperature(double t1, double t2, double t3) override;
  void SetCalibFluoroRef(double r1, double r2, double r3) override;
  void SetCalibFluoroSig(double s1, double s2, double s3) override;
  void SetCalibSerial(const std::string &serial) override;
  bool IsCalibConfigReady() const override;
  void GetCalibConstants() override;
  std::string GetSerial() const override;
  std::vector<double> GetTemperatureParams() const override;
  std::vector<double> GetSignalParams() const override;
  std::vector<double> GetReferenceParams() const override;
  int GetSensorState() const override;
  void SetSensorState(int state) override;

  // ChlorosenseControllerPause
  bool Pause(long seconds) override;

  int GetExportCounter() const;
  // Data lines that could not be appended to their file.
  unsigned long GetLinesNotWritten() const {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    return linesNotWritten;
  }
  header_t GetHeader() const;
  void DisplayCalibConstants();
  // Seconds since 1970 with the microseconds as fraction; second gets the UTC
  // second of the minute. 0.0 and 0 when the clock cannot be read.
  double GetCurrentTime(unsigned &second);

  // Appends "<lat>,<lon>,<line>" to the file; -1 on an exception.
  int WriteFile(const std::string &line, const std::string &fileName);
  // Creates the raw file with its header line, or archives it when it has
  // grown past rawFileSize.
  void TarFile(const std::string &fileName);

  // Runs the command of these words at once on this thread.
  void Start();
  void GetVersion();
  void GetHeaderInfo();

  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeSampleSignal(const SampleSignal::slot_type &slot);
  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeHeaderSignal(const HeaderSignal::slot_type &slot);
  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeReportedTag(const ReportedTagSignal::slot_type &slot);

  // When a header is due: at minute 0 for an interval of 60, else at the
  // minutes divisible by the interval, and not before headerDuration minutes
  // have passed since the last one (none yet: lastHeaderTime 0.0).
  static bool IsHeaderDue(int headerInterval, int minute, double lastHeaderTime, double now,
                          int headerDuration);
  // The header line of a new raw file.
  static const char *const rawFileHeader;
  static timeval SystemClock();
  // For tests: replaces the up-time clock of the export selection made by Initialize.
  void SetUpTimeClock(ChlorosenseSelectExport::UpTime upTime) { this->upTime = std::move(upTime); }

private:
  void EveryMinuteThread();
  void EveryMinutePass(double &nextDue, unsigned &waitMs);
  void RunOwnCommand(const std::vector<std::string> &words);
  // Queues the command of these words on the command worker as the controller's own.
  void QueueOwnCommand(const std::vector<std::string> &words);
  // The listener's line went (the fault) or came back (empty).
  void OnLine(const std::string &fault);
  void CloseLine();
  void SetParam(std::vector<double> header_t::*list, const std::string &text);
  void SetCalibTriple(void (ChlorosenseCalibrationSettings::*first)(double),
                      void (ChlorosenseCalibrationSettings::*second)(double),
                      void (ChlorosenseCalibrationSettings::*third)(double), double a, double b,
                      double c);
  boost::shared_ptr<ChlorosenseCalibrationSettings> Calibration() const;
  boost::shared_ptr<ChlorosenseSelectExport> Selection() const;
  int RunPowerVerb(bool on);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  void FireSample(const DataLine::Readings &readings, double concentration, double temperature);
  void HandleDataLine(const std::string &line);

  const ChlorosenseControllerSettings &settings;
  Clock clock;
  const TarvoFramework::SerialPortFactory openPort;
  ChlorosenseSelectExport::UpTime upTime = ChlorosenseSelectExport::DefaultUpTime();

  // The line to the instrument.
  mutable std::mutex portMutex;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  boost::shared_ptr<TarvoFramework::SerialListener> listener;
  TarvoFramework::SignalConnection listenerConnection;
  TarvoFramework::SignalConnection lineStateConnection;
  TarvoFramework::SignalConnection cutConnection;
  boost::shared_ptr<TarvoFramework::LineMachine> lineMachine;
  // Held while the received-line signal fires, so that a command's handler is
  // never released in the middle of a delivery.
  std::recursive_mutex lineFiringMutex;
  ReceivedDataSignal receivedDataSignal;

  // One dialogue with the instrument at a time: a command, or a timed header.
  std::recursive_mutex dialogueMutex;

  // The header, the lists, the calibration and the selection: read by the
  // listener thread, written by the commands and the every-minute thread.
  mutable std::recursive_mutex stateMutex;
  header_t header;
  double lastHeaderTime = 0.0;
  boost::shared_ptr<ChlorosenseCalibrationSettings> calibration;
  boost::shared_ptr<ChlorosenseSelectExport> selectExport;
  std::string rawFileName;
  // The files whose lines are being lost, each with its episode.
  std::map<std::string, TarvoFramework::WriteEpisode> writeEpisodes;
  unsigned long linesNotWritten = 0;
  double signal = 0.0, reference = 0.0, rawTemperature = 0.0;
  double concentration = 0.0;
  double temperature = 1000.0; // none yet
  int sensorState = 0;
  bool startWhenBack = false; // the line went while running: start again when it is back
  bool powerOn = true;        // believed on
  bool gpsValid = false;
  // The last fix, for the data files and the export selection, which each stand for no fix
  // yet with a position of their own.
  Tidings::LastPosition position;
  static constexpr Tidings::LastPosition::Fix filesNoFix{100.0, 200.0};
  static constexpr Tidings::LastPosition::Fix exportNoFix{1000.0, 1000.0};

  // Set by Shutdown before it waits for the command worker, so that a
  // command's pause ends at once.
  std::mutex stopMutex;
  std::condition_variable stopRequested;
  bool stopping = false;

  TarvoFramework::Semaphore threadSemaphore{0, false};
  boost::shared_ptr<boost::thread> everyMinuteThread;
  // Shutdown may come from the shutdown event and from the owner at once.
  std::atomic<bool> templateStarted{false};

  SampleSignal sampleSignal;
  HeaderSignal headerSignal;
  ReportedTagSignal reportedTagSignal;
};

} // namespace Chlorosense
} // namespace Brinewright
