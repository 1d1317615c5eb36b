#pragma once

#include "CtdprobeController.h"
#include "CtdprobeProgramSettings.h"

#include "Tidings/server/SensorProgram.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace Ctdprobe {

// The CTD program as a server: text commands go to the controller; samples
// go out as "CtdprobeSample" or "CtdprobeSampleWithDO" events, changed block
// sizes and periods as two telemetry-changed events, completed asynchronous
// commands as command-complete events; the instrument's identity goes into
// the hardware record of the program's registration.
//
// The slots never let a failure out: an event manager or registry outage is
// logged and the instrument keeps sampling.
class CtdprobeProgram : public Tidings::SensorProgram {
public:
  // Keeps references to the broker, the settings and the logger, which must
  // outlive the program.
  CtdprobeProgram(TarvoFramework::IObjectBroker &broker, CtdprobeProgramSettings &settings,
                  TarvoFramework::Logger &logger,
                  const CtdprobeController::Timing &timing = CtdprobeController::Timing());
  // Shuts the controller down if that has not happened.
  ~CtdprobeProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, then builds, connects and starts the controller.
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void OnCommandCompleted(const CtdprobeCommandID &id, const std::string &result, bool success);
  void OnSample(CtdprobeController &controller, const CtdprobeSensor::Sample &sample,
                bool withOxygen);
  // Writes the identity into the registry's JSON; raises when that failed, so that the
  // controller announces it again.
  void OnSerialNumber(CtdprobeController &controller, const std::string &serialNumber,
                      const std::string &softwareVersion);
  void OnTelemetryChanged(CtdprobeController &controller, unsigned reportBlockSize,
                          unsigned samplePeriodSec);

  // Empty before Initialize.
  const boost::shared_ptr<CtdprobeController> &GetController() const { return controller; }

private:
  unsigned short BoardAddress();
  void LogLine(TarvoFramework::Logger::LogType type, const std::string &text);

  // The broker and the logger are the transceiver's objectBroker and logger.
  CtdprobeProgramSettings &settings;
  const CtdprobeController::Timing timing;
  boost::shared_ptr<CtdprobeController> controller;
  TarvoFramework::SignalConnection commandCompleteConnection;
  TarvoFramework::SignalConnection sampleConnection;
  TarvoFramework::SignalConnection serialNumberConnection;
  TarvoFramework::SignalConnection telemetryChangedConnection;
};

} // namespace Ctdprobe
} // namespace Brinewright
