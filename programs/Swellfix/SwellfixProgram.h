#pragma once

#include "SwellfixController.h"
#include "SwellfixProgramSettings.h"

#include "Tidings/server/SensorProgram.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace Swellfix {

// The GPS wave program as a server: text commands go to the controller; the controller's
// periods, spectra and raw lines go out as events.
class SwellfixProgram : public Tidings::SensorProgram {
public:
  // The run-time state file the server keeps in its working directory.
  static const char *const stateFileName;

  // Keeps references to the broker, the settings, the logger and the message
  // specification, which must outlive the program.
  SwellfixProgram(TarvoFramework::IObjectBroker &broker, SwellfixProgramSettings &settings,
                  const std::string &stateFileName, TarvoFramework::Logger &logger,
                  const std::string &messageSpecification);
  // Drops the signal connections, then shuts the controller down.
  ~SwellfixProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, then builds the controller and initialises it (which
  // starts sampling when the run-time state says so).
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void OnCommandCompleted(const SwellfixCommandID &id, const std::string &result, bool success);
  void SwellfixRawData(SwellfixController &controller, const std::string &record);
  void SwellfixSpectrum(SwellfixController &controller,
                        const SwellfixController::SamplePeriodGPS &period, std::uint32_t samples,
                        const std::vector<double> &energy, const std::vector<double> &frequency);
  void SwellfixTelem(SwellfixController &controller,
                     const SwellfixController::SamplePeriodGPS &period,
                     const SwellfixController::WavesData &waves, std::uint32_t samples, double fs,
                     std::uint32_t gaps);

  // 0 before the registry client is known.
  unsigned short GetMyBoardAddress() const;
  // Empty before Initialize.
  const boost::shared_ptr<SwellfixController> &GetController() const { return controller; }

private:
  // The time and position of the period's last fix.
  static void StampWithLastFix(Tidings::TelemetryEventBase &event,
                               const SwellfixController::SamplePeriodGPS &period);
  void DebugLine(const std::string &text);

  SwellfixProgramSettings &settings;
  const std::string stateFile;
  const std::string &messageSpecification;
  boost::shared_ptr<SwellfixController> controller;
  TarvoFramework::SignalConnection commandCompleteConnection;
  TarvoFramework::SignalConnection telemConnection;
  TarvoFramework::SignalConnection rawDataConnection;
  TarvoFramework::SignalConnection spectrumConnection;
};

} // namespace Swellfix
} // namespace Brinewright
