#pragma once

#include "LaserdiffController.h"
#include "LaserdiffProgramSettings.h"

#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorProgram.h"

#include "TarvoFramework/files/RecordFile.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

// The particle-size program as a server: text commands go to the controller,
// the results of asynchronous commands go out as command-complete events,
// and the instrument's supply is switched by a message to the
// command-and-control board through the board link.
class LaserdiffProgram : public Tidings::SensorProgram {
public:
  // Keeps references to the broker, the settings and the logger, which must
  // outlive the program.
  LaserdiffProgram(TarvoFramework::IObjectBroker &broker, LaserdiffProgramSettings &settings,
                   TarvoFramework::Logger &logger);
  // Drops the connections first, then the controller.
  ~LaserdiffProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, then builds, connects and starts the controller.
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;
  // 0 until the program has registered (also before Initialize).
  Tarvo::BoardIDType boardID() override;
  Tarvo::TaskIDType taskID() override;

  void OnCommandCompleted(const LaserdiffCommandID &id, const std::string &result, bool success);
  // Publishes the board message that switches the instrument's supply.
  void OnPowerSignal(LaserdiffControllerBase0 &controller, bool on);
  // A reported sample: its volume and size go out as the summary-data event
  // and into the telemetry file. Failures end in the log.
  void OnProcessedSample(LaserdiffControllerBase0 &controller, std::vector<std::string> &values,
                         const std::string &serialNumber, double latitude, double longitude,
                         std::uint32_t sampleNumber);
  // The event and the telemetry line of a computed sample; throws when the
  // serial number is no number or a value does not fit a float.
  void ReportSummary(LaserdiffControllerBase0 &controller, double volume, double size,
                     const std::string &serialNumber, double latitude, double longitude,
                     std::uint32_t sampleNumber);
  // Appends the stamped line to the telemetry file, whole or not at all, and
  // archives the file once it has grown past the limit.
  void SaveTelemetryToFile(const std::string &text);

  // The 19 bytes of the "Set Parameters" message for the sub-payload switch.
  static std::vector<unsigned char> PowerMessage(bool on);
  static std::uint16_t GetCRC(const std::vector<unsigned char> &bytes);
  // Low byte first.
  static void AppendCRC(std::vector<unsigned char> &bytes);

  // Empty before Initialize.
  const boost::shared_ptr<LaserdiffController> &GetController() const { return controller; }

protected:
  void GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                const Tidings::GPSSampleEvent &event) override;

private:
  void LogException(TarvoFramework::Logger::LogType type, const std::string &front,
                    const std::exception &e);

  LaserdiffProgramSettings &settings;
  // Written by the GPS handler, read to stamp events.
  Tidings::LastPosition position;
  // Lines lost to the telemetry file: one writer at a time.
  std::mutex telemetryMutex;
  TarvoFramework::WriteEpisode telemetryEpisode;
  boost::shared_ptr<LaserdiffController> controller;
  TarvoFramework::SignalConnection commandCompleteConnection;
  TarvoFramework::SignalConnection powerConnection;
  TarvoFramework::SignalConnection processedSampleConnection;
  bool initialized = false;
};

} // namespace Laserdiff
} // namespace Brinewright
