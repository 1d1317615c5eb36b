#pragma once

#include "TricolorCodec.h"
#include "TricolorControllerBase0.h"
#include "TricolorControllerSettings.h"
#include "TricolorEvent.h"
#include "TricolorSelectExport.h"

#include "Tidings/events/LocalGPSFix.h"
#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorController.h"

#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/files/RecordFile.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/signals2.hpp>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/time.h>
#include <vector>

namespace Brinewright {
namespace Tricolor {

typedef Tidings::SensorController<TricolorControllerBase0, TricolorCommandBase, TricolorCommandID,
                                  Tidings::SensorControllerExceptions>
    TricolorControllerTemplate;

// The last valid GPS fix: its local calendar time and position.
class GPSSample : public Tidings::LocalGPSFix {
public:
  GPSSample();
  void UpdateGPS(std::time_t fixTime, double latitude, double longitude);
};

// The three-channel fluorometer: its serial line and frames, power verbs,
// configuration cache, last GPS position, and the raw and export files with
// their archives.
//
// Threads and locks:
// - The listener thread cuts the received bytes into frames and handles each
//   (raw and export files, selection, the sample events, the commands' reply
//   slots, fired under receivedFiringMutex); the frame cutter is its own.
// - A background worker packs the archives, so that a slow tar never holds up
//   the line.
// - The template's worker runs the commands; ORB threads deliver GPS samples
//   and the shutdown event.
// mutex guards the shared state below it; portMutex the port and listener
// pointers; backgroundMutex the worker's pointer; receivedFiringMutex
// the received-data signal's slots.
// The one order: the template's locks, then receivedFiringMutex, then a
// command's own reply lock, then one of mutex, portMutex and backgroundMutex:
// those three are never held together. mutex is never held while the port is
// written, a reply is awaited or a signal fires; Pause waits on it alone. The power
// keeper's lock (the power-off verb the stop keeps while the instrument is on) is taken last.
class TricolorController : public TricolorControllerTemplate, public TricolorControllerTiming {
public:
  // The event, its time and the last GPS latitude and longitude.
  typedef boost::signals2::signal<void(TricolorEvent &, const timeval &, double, double)>
      ReportedEventSignal;

  // The line that begins the raw and export files.
  static const char *const fileHeader;

  // The clock the instrument's clock is set from; tests fix it.
  typedef std::function<std::time_t()> Clock;

  // openPort opens the instrument's line from the settings' port settings at each Initialize.
  TricolorController(const TricolorControllerSettings &settings,
                     TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                     const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                     const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                     Clock clock = SystemClock,
                     TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  // Releases what is left; does not power the instrument off.
  ~TricolorController() override;

  void Initialize() override;
  // Ends the pauses of a running command, stops the listener and the
  // command worker and releases the port; a second call does nothing.
  void Shutdown() override;
  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) override;
  void OnShutdownEvent() override;
  TricolorCommandPtr ParseCommand(ParsingContext &context, bool internal) override;

  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeReportedEvent(const ReportedEventSignal::slot_type &slot);

  // The listener's slot: one received block, cut into frames; at the empty
  // block of a quiet line the reply slots also see the bytes that form no
  // frame, but never a piece of a frame that is still coming.
  virtual void OnSerialReceive(TarvoFramework::SerialListener &listener,
                               const TarvoFramework::ByteArray &block);

  // TricolorControllerBase0
  TarvoFramework::SignalConnection
  SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) override;
  int PowerOn() override;
  int PowerOff() override;
  int Transmit(const TarvoFramework::ByteArray &frame) override;
  void SetDtr(bool on) override;
  void Ping() override;
  void GetId() override;
  std::uint16_t GetCfgNSamples() const override;
  void SetCfgNSamples(std::uint16_t value) override;
  std::uint16_t GetCfgPeriod() const override;
  void SetCfgPeriod(std::uint16_t value) override;
  std::uint16_t GetCfgPowerOnDelay() const override;
  void SetCfgPowerOnDelay(std::uint16_t value) override;
  std::uint16_t GetCfgChanMask() const override;
  void SetCfgChanMask(std::uint16_t value) override;
  TarvoFramework::ByteArray &GetCfgGainCtrl() override;
  void SetCfgGainCtrl(const TarvoFramework::ByteArray &value) override;
  std::uint16_t GetCfgNReadingAvg() const override;
  void SetCfgNReadingAvg(std::uint16_t value) override;
  std::uint8_t GetCfgIdlePower() const override;
  void SetCfgIdlePower(std::uint8_t value) override;
  std::uint8_t GetCfgNWiperRev() const override;
  void SetCfgNWiperRev(std::uint8_t value) override;
  void GetConfig() override;
  int GetState() const override;
  void SetState(int state) override;
  void ForcePowerOn() override;
  void Checksum(const TarvoFramework::ByteArray &frame, TarvoFramework::ByteArray &target) override;
  void Start() override;
  void Stop() override;
  std::time_t CovertToTick(const TarvoFramework::ByteArray &bytes) override;
  std::string ParseData(const TarvoFramework::ByteArray &block) override;
  void HandleSampleHeader(const std::string &header) override;
  void SetExportCount(std::int32_t count) override;
  // A plain name in the default export file's directory, never one of the program's own
  // files; std::invalid_argument naming the fault otherwise.
  void SetExportOutput(const std::string &fileName) override;
  void SetSelectTime(std::int32_t periods) override;
  void SetSelectSamples(std::int32_t n) override;
  void SetSelectDistance(double metres) override;
  bool GetAutoStart() const override;
  std::string GetLineFault() const override;

  // TricolorControllerTiming
  std::time_t ClockNow() const override { return clock(); }
  bool Pause(int seconds) override;

  // Builds the data event of the sample line and, when the selection and the
  // export limit let it through, appends the line to the export file and
  // publishes the event; a line of fewer than seven fields does nothing.
  void HandleSampleData(const std::string &line);
  // Appends the sample line as one record to the file, which starts with the
  // header line when it is new. The kind is not used.
  void WriteFile(int kind, const std::string &line, const std::string &fileName);
  // Starts the raw file with its header line when it is missing, or archives
  // it and the export file when it has grown past outfileSize.
  void TarFile(const std::string &fileName);
  // Packs the file into the archive; on success removes the file and moves
  // the archive into defaultTarDir. False when packing failed.
  bool Tar(const std::string &archive, const std::string &fileName);

  // Records that could not be written, over both files.
  unsigned long GetRecordsNotWritten() const;
  // Archive packing jobs dropped because their worker fell too far behind.
  unsigned long GetJobsDropped() const;
  // The last configuration text; empty before the first.
  std::string GetHeader() const;

private:
  typedef std::lock_guard<std::mutex> Lock;

  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // The verb's wait status, or 0 with no verb; the state follows a verb that ran.
  int SwitchPower(bool on);
  void StartFile(const std::string &fileName);
  void FireReportedEvent(TricolorEvent &event);
  void HandlePiece(const TricolorFrame::FrameCutter::Piece &piece);
  // Moves an oversized raw file and the export file aside under stamped
  // names (or starts a missing raw file); the names moved, for PackFiles.
  std::vector<std::string> RollFiles(const std::string &fileName);
  void PackFiles(const std::vector<std::string> &moved);
  typedef TarvoFramework::QueueWorker<std::function<void()>> BackgroundWorker;
  struct Background {
    boost::shared_ptr<BackgroundWorker> worker;
    TarvoFramework::SignalConnection connection;
  };
  // Queues the job on the worker; runs it at once when the worker is not
  // running. False when the queue is full and the job was dropped.
  bool InBackground(Background TricolorController::*which, const std::function<void()> &job);
  void StartBackground(Background &background);
  void StopBackground(Background &background);
  // The selection decision for one sample, with its reference updated when
  // taken; the export file's name in fileName.
  bool SelectSample(std::string &fileName);
  // Runs the verb on this thread; its failure's text, empty when it succeeded.
  std::string RunOwnCommand(const char *verb);
  void RunOwnCommandLogged(const char *verb);
  // Queues the verb on the command worker as the controller's own command.
  void QueueOwnCommand(const char *verb);
  // The listener's line went (the fault) or came back (empty).
  void OnLine(const std::string &fault);
  // Ends every pause, now and until the next Initialize.
  void EndPauses();
  void ReleasePort();

  static std::time_t SystemClock() { return std::time(nullptr); }
  // The stamped name a roll moves fileName's data to: one that neither a file, its archive nor
  // the archive's copy has, so that two rolls in one second keep both.
  std::string RollName(const std::string &stem) const;

  const Clock clock;
  const TarvoFramework::SerialPortFactory openPort;
  const TricolorControllerSettings &settings;

  // The position the reported events carry; it guards itself.
  Tidings::LastPosition position;
  // Guards every field below it except the signals.
  mutable std::mutex mutex;
  std::string header;
  double gpsValid = 0.0;
  GPSSample sample;
  std::string outfile;
  int state = -1;
  TricolorExport exportState;
  TricolorSelect select;
  bool autoStart = false;
  std::uint16_t nSamples = 0, period = 1, powerOnDelay = 3500, chanMask = 0x01C7;
  TarvoFramework::ByteArray gainCtrl;
  std::uint16_t nReadingAvg = 1;
  std::uint8_t idlePower = 1, nWiperRev = 0;
  // The files whose records are being lost, each with its episode.
  std::map<std::string, TarvoFramework::WriteEpisode> writeEpisodes;
  // Export files this run created: only these and the default export file are ever rolled
  // away, so that a caller's name never makes the program move or delete a file of others.
  std::set<std::string> createdExportFiles;
  unsigned long recordsNotWritten = 0;
  unsigned long jobsDropped = 0;
  bool backgroundFull = false; // an episode of dropped jobs is logged once
  bool stopping = false;       // from the stop on, pauses end at once
  std::string lineFault;       // why the line does not serve; empty while it does
  bool startWhenBack = false;  // the line went while sampling: start again when it is back
  std::condition_variable stopWake;

  // Listener thread only.
  TricolorFrame::FrameCutter cutter;

  // Packs the archives, so that a slow tar never holds up the line.
  std::mutex backgroundMutex;
  Background archiver;

  // The line; the port's own lock serialises its use.
  std::mutex portMutex;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  boost::shared_ptr<TarvoFramework::SerialListener> listener;
  TarvoFramework::SignalConnection listenerConnection;
  TarvoFramework::SignalConnection lineConnection;
  TarvoFramework::SignalConnection cutConnection;
  std::atomic<bool> templateStarted{false};

  ReportedEventSignal reportedEventSignal;
  // Held while the received-data signal fires and while a connection to it
  // is made or dropped; its slots must not subscribe.
  std::mutex receivedFiringMutex;
  ReceivedDataSignal receivedDataSignal;

  // The power switch, its power-off verb kept by the broker's stop from the power-on until the
  // power-off.
  TarvoFramework::PowerSwitch powerSwitch;
};

} // namespace Tricolor
} // namespace Brinewright
