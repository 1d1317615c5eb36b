#pragma once

#include "MagnetometerController.h"
#include "MagnetometerProgramSettings.h"

#include "Tidings/alarms/AlarmReporter.h"
#include "Tidings/server/SensorProgram.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <string>

namespace Brinewright {
namespace Magnetometer {

// The magnetometer program as a server: text commands go to the controller,
// its per-minute value goes out as the "MagnetometerRawData" event and the
// results of asynchronous commands as command-complete events.
class MagnetometerProgram : public Tidings::SensorProgram {
public:
  // Keeps references to the broker, the settings and the logger, which must
  // outlive the program.
  MagnetometerProgram(TarvoFramework::IObjectBroker &broker, MagnetometerProgramSettings &settings,
                      TarvoFramework::Logger &logger, const std::string &persistentSettingsFile);
  // Shuts the controller down if that has not happened.
  ~MagnetometerProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, then builds and starts the controller.
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  // The controller's per-minute value, published as an event.
  void OnRawData(MagnetometerController &controller, const timeval &time, double latitude,
                 double longitude, double filteredField, const MagnetometerData &record);
  void OnCommandCompleted(const MagnetometerCommandID &id, const std::string &result, bool success);

  // Empty before Initialize.
  const boost::shared_ptr<MagnetometerController> &GetController() const { return controller; }

  // The name of the persistent settings file beside the working directory.
  static const char *const persistentSettingsFileName;

private:
  // The broker and the logger are the transceiver's objectBroker and logger.
  MagnetometerProgramSettings &settings;
  const std::string persistentSettingsFile;
  boost::shared_ptr<MagnetometerController> controller;
  TarvoFramework::SignalConnection commandCompleteConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> rawDataConnection;
  boost::shared_ptr<Tidings::AlarmReporter> alarmReporter;
};

} // namespace Magnetometer
} // namespace Brinewright
