#pragma once

#include "OpticsLib/EcoCommandWorker.h"
#include "OpticsLib/EcoSensorEventSource.h"
#include "OpticsLib/EcoSensorSettings.h"
#include "OpticsLib/GPSSample.h"
#include "OpticsLib/SensorExport.h"
#include "OpticsLib/SensorSampleEvent.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/files/RecordFile.h"
#include "TarvoFramework/logging/DropEpisode.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/LastPosition.h"
#include "Tidings/transport/EventTransceiver.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright {
namespace EcoSensorLib {

// The optical sensor program: the event transceiver, the sensor's line source and the
// target of text commands at once. Commands become entries of the worker's queues, the
// worker holds the dialogue with the sensor, the line handler sorts what the sensor sends
// into replies, samples and upload lines, and every outcome goes to the requester as a
// command-complete event.
//
// Threads and locks. ORB threads bring text commands (parsed into the worker's queues) and
// the GPS and shutdown events; the serial listener's thread hands every line of the sensor
// to the line handler, which writes the samples file, exports and publishes samples and
// reports the outcome of the current command; the worker's thread runs every entry, the
// dialogue with the sensor and the selections and exports. Locks:
// - the parse mutex keeps one command's parse at a time, with its script files;
// - the script mutex guards the script report, written by the parse and by the worker;
// - the export mutex guards the samples file name, the export state and the reference fix;
// - the last position guards itself;
// - the reply mutex guards the reply block being gathered on the listener's thread (a sensor
//   that sends reply lines without ever a "Ser" must not grow it without end: it keeps the
//   newest maxReplyLines, and what it drops is told once per episode);
// - the worker's own locks guard the current entry, its stop request and its queues.
// Order: the parse mutex, then one of the others, each taken alone and released before the
// next is taken; none of these others is held while a command-complete event is sent.
class EcoSensorProg : public Tidings::EventTransceiver,
                      public EcoSensorEventSource,
                      public TarvoFramework::ICommandableBase,
                      private EcoCommandWorker::Client {
public:
  typedef EcoCommandWorker::ECO_COMMAND_T ECO_COMMAND_T;
  typedef EcoCommandWorker::QueueEntry QueueEntry;
  typedef EcoCommandWorker::CurrentElement CurrentElement;
  typedef EcoCommandWorker::DeviceState DeviceState;

#define ECO_SENSOR_ERROR(Name, Text)                                                               \
  class Name : public std::runtime_error {                                                         \
  public:                                                                                          \
    static const char *Message() { return Text; }                                                  \
    explicit Name(const std::string &more = "") : std::runtime_error(Text + more) {}               \
  };
  ECO_SENSOR_ERROR(OpenFileError, "Failed to open ")
  ECO_SENSOR_ERROR(WriteFileError, "Failed to write ")
  ECO_SENSOR_ERROR(EmptyCommandError, "Empty command")
  ECO_SENSOR_ERROR(InvalidCommandError, " is invalid")
  ECO_SENSOR_ERROR(InvalidCommandOptionError, " has an invalid command option")
  ECO_SENSOR_ERROR(MissingCommandValueError, " is missing a command value")
  ECO_SENSOR_ERROR(TimeOutCommandError, " timed out without a correct response from sensor")
  ECO_SENSOR_ERROR(InvalidSampleError, " is invalid data sample")
#undef ECO_SENSOR_ERROR

  // Starts the worker with its wake-up entry. The settings, port and logger must outlive
  // the program. OpenFileError when the record file names a samples file that cannot be
  // made.
  EcoSensorProg(TarvoFramework::IObjectBroker &broker, EcoSensorSettings &settings,
                TarvoFramework::ISerialPort &port, TarvoFramework::Logger &logger);
  ~EcoSensorProg() override;

  using Tidings::EventTransceiver::Initialize;
  // Subscribes at the event manager, starts reading the sensor and connects the handlers.
  virtual void Initialize(CORBA::Object_ptr self,
                          boost::shared_ptr<Tidings::RegistrarClient> registrarClient);
  // Starts reading the sensor's lines into the line handler.
  void ConnectSensor();
  // Switches the sensor off, stops reading it, unsubscribes and ends the worker. Later
  // calls do nothing; commands then get NotReady.
  void Shutdown() override;

  CORBA::Double Ping();
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  // Lines and samples.
  void EcoHandleListenerEvent(EcoSensorEventSource &source, const std::string &line);
  void ProcessSample(const std::string &line);
  // Fills the event from a sample line; std::invalid_argument for a token that does not
  // convert.
  void PopulateSampleEvent(SensorSampleEvent &event, const std::string &line);
  virtual void ForwardEvent(SensorSampleEvent &event);
  void RetrieveSampleEvent(const SensorSampleEvent &event, std::string &text);
  std::string AddGPSInfo(const std::string &text) override;
  static std::string GetTimestamp();
  void GPSSampleHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);
  void ShutdownHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);
  void ProcessGPS(long utc, double latitude, double longitude);

  // Command text.
  void ProcessCommand(const std::string &received, const std::string &requester,
                      const std::string &transactionID, int source);
  void ParseRunCommand(const std::string &received, const std::string &requester,
                       const std::string &transactionID);
  void ProcessScriptFile(const std::string &line, const std::string &fileName,
                         const std::string &requester, const std::string &transactionID);
  void ProcessScriptCommand(const std::string &received, const std::string &requester,
                            const std::string &transactionID);
  void ProcessMultipleLines(const std::string &command, const std::vector<std::string> &lines,
                            const std::string &requester, const std::string &transactionID);
  // Refuses a command line: BadParameter for a requester or a script, a posted reply for
  // the program's own lines.
  void ThrowException(const std::string &text, int source);
  // The path of a data file a caller names: a plain name beside the samples file, never the
  // settings or record file. False (the line refused) for any other name.
  bool CallerDataFile(std::string &name, const std::string &received, int source);
  void ResultWrapper(const std::string &text, const std::string &acknowledgement) override;
  void ACKScriptResult(const std::string &text);
  void NACKScriptResult(const std::string &text) override;
  void EndScript() override;
  virtual void SendCommand_Asynch(const std::string &requester, const std::string &transactionID,
                                  const std::string &text, const std::string &acknowledgement);

  // Files, selection and exports.
  int WriteSamplesToFile(const std::string &text, const std::string &fileName);
  // The same, with the cause of a failure.
  int WriteSamplesToFile(const std::string &text, const std::string &fileName,
                         std::string &failure);
  // Tells the first line the file could not take and the first it took again, with the
  // count lost meanwhile.
  void TellFileWrite(TarvoFramework::WriteEpisode &episode, const char *which,
                     const std::string &fileName, bool written, const std::string &failure,
                     const std::string &line);
  int CreateSamplesFile(const std::string &fileName);
  int CreateExportFile(const std::string &fileName);
  void Select(long interval, double distance, int samples);
  void Output(const std::string &fileName);
  void ExportFile(const std::string &fileName, const std::string &command);
  void ExportCounts(int count, const std::string &command);
  void ExportColumn(const std::string &columns, const std::string &command);
  void ExportTelemetry(int count, const std::string &command);
  void ExportVerbose(const std::string &command);

  // State, as the operations above leave it.
  EcoCommandWorker &GetWorker() {
    return worker;
  }
  DeviceState GetDeviceState() const {
    return worker.GetDeviceState();
  }
  std::string GetSamplesFileName() const;
  SensorExport GetExport() const;
  GPSSample GetReferenceFix() const;
  std::int32_t GetTelemetryMaxSamples() const {
    return telemetryMaxSamples;
  }
  std::string GetScriptFileName() const;
  std::string GetLastScriptResult() const;

private:
  // EcoCommandWorker::Client
  bool ScriptFailed() override;
  bool RunEntry(const QueueEntry &entry) override;

  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  void ProcessReplyLine(const std::string &line);
  void ProcessUploadLine(const std::string &line, const CurrentElement &current);
  // The export of one sample line; false when its export line could not be written (the
  // failure is reported).
  bool ExportSample(const std::string &line);
  void ReportWriteFailure(const std::string &text, const std::string &fileName);
  void ParseSelect(std::string &line, const std::string &received, const std::string &requester,
                   const std::string &transactionID, int source);
  void ParseExport(std::string &line, const std::string &received, const std::string &requester,
                   const std::string &transactionID, int source);
  void ParseSensorOption(std::string &line, const std::string &received,
                         const std::string &requester, const std::string &transactionID,
                         int source);
  // Queues the entry; refuses a script line that would not fit the staging queue.
  void Queue(const std::shared_ptr<QueueEntry> &entry, int source);
  void MoveStagedEntries();
  void AppendScriptResult(const std::string &text);
  std::string ScriptResultText() const;
  void SetLastScriptResult(const std::string &result);
  [[noreturn]] void RaiseScriptResult();
  std::string MenuKeyword() const {
    return settings.GetSensorCmdToken();
  }

  EcoSensorSettings &settings;
  TarvoFramework::SignalConnection lineConnection;
  TarvoFramework::SignalConnection gpsConnection;
  TarvoFramework::SignalConnection shutdownConnection;
  boost::shared_ptr<Tidings::RegistrarClient> registrarClient;
  std::atomic<bool> shutDown{false};

  // Samples file, export state and reference fix.
  mutable std::mutex exportMutex;
  std::string samplesFileName;
  // Lines the samples and export files could not take, told once per episode with the
  // count; under fileEpisodeMutex.
  std::mutex fileEpisodeMutex;
  TarvoFramework::WriteEpisode samplesEpisode;
  TarvoFramework::WriteEpisode exportEpisode;
  SensorExport sensorExport;
  GPSSample referenceFix;
  std::atomic<std::int32_t> telemetryMaxSamples;

  // The parse of one command at a time, and the script files it is inside.
  std::mutex parseMutex;
  bool multiLine = false;
  std::vector<std::string> openScripts;
  std::string scriptFileName;
  // The line of the innermost script file being parsed: a line that does not parse is
  // named by it, never quoted, since the file may hold any text. Empty outside a file.
  std::string parsedLine;

  // The script report, written by the parse and by the worker.
  mutable std::mutex scriptMutex;
  std::string lastScriptResult = "ACK";
  std::string scriptResultText;

  std::atomic<int> sampleCount{0};
  Tidings::LastPosition position;
  std::atomic<bool> gpsValid{false};
  std::mutex replyMutex;
  // A reply is four lines (Ser, Ver, Ave, Pkt).
  static constexpr std::size_t maxReplyLines = 64;
  std::deque<std::string> replyLines;
  TarvoFramework::DropEpisode replyDrops{"The sensor's reply block", maxReplyLines, "lines"};
  bool replyLinesLost = false; // a line of the block in progress was not written

  // Last: it runs on this object, so it goes first.
  EcoCommandWorker worker;
};

} // namespace EcoSensorLib
} // namespace Brinewright
