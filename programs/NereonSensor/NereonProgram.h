#pragma once

#include "NereonController.h"
#include "NereonProgramSettings.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "Tidings/events/TelemetryEventBase.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/PayloadDeviceAnswers.h"
#include "Tidings/transport/EventTransceiver.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Brinewright {
namespace Nereon {

// The wave-sensor program as a server of ICommandablePayloadDeviceWithEvents:
// text commands go to the controller, whose results go out as
// command-complete events, and its sea state, spectra and raw data as
// telemetry events; GPS samples from the event manager reach the
// controller, and the shutdown event ends the program.
class NereonProgram : public Tidings::EventTransceiver, public TarvoFramework::ICommandableBase {
public:
  // Keeps references to the broker, the settings and the logger, which must
  // outlive the program.
  NereonProgram(TarvoFramework::IObjectBroker &broker, NereonProgramSettings &settings,
                TarvoFramework::Logger &logger);
  ~NereonProgram() override;

  using EventTransceiver::Initialize;
  // Subscribes at the event manager, opens the ports and starts the controller.
  virtual void Initialize(CORBA::Object_ptr servant,
                          boost::shared_ptr<Tidings::RegistrarClient> registrarClient);
  virtual CORBA::Double Ping() { return answers.Ping(); }
  virtual Tarvo::EnumerationData *GetEnumerationData() { return answers.GetEnumerationData(); }
  virtual void PowerOff(Tarvo::PowerOffTimeType offDelay) { answers.PowerOff(offDelay); }
  virtual void PowerOn() { answers.PowerOn(); }
  // The registry client's; 0 before Initialize.
  virtual Tarvo::BoardIDType boardID() { return answers.boardID(); }
  virtual Tarvo::PayloadDescription *description() { return answers.description(); }
  virtual Tarvo::EPayloadEnableState enableState() { return answers.enableState(); }
  virtual Tarvo::PowerOffTimeType requestOffTime() { return answers.requestOffTime(); }
  virtual Tarvo::PowerOnTimeType requestOnTime() { return answers.requestOnTime(); }
  virtual Tarvo::ComponentVersion *softwareVersion() { return answers.softwareVersion(); }
  virtual Tarvo::TaskIDType taskID() { return answers.taskID(); }
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  // 0 before Initialize.
  unsigned short GetMyBoardAddress() const;

  void GPSSampleHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);
  void Telem(NereonController &controller, double hs, double tav, double tp, double dirp,
             unsigned spectra, unsigned samplesPerSpectrum, unsigned gaps);
  void DatawellSpectrum(NereonController &controller, const std::vector<double> &psd,
                        const std::vector<double> &dir, const std::vector<double> &spread,
                        const std::vector<double> &ell, const std::vector<double> &mom2r,
                        const std::vector<double> &mom2i, unsigned spectra);
  void NDBCSpectrum(NereonController &controller, const std::vector<double> &alpha1,
                    const std::vector<double> &r1, const std::vector<double> &alpha2,
                    const std::vector<double> &r2, unsigned spectra, unsigned samplesPerSpectrum);
  void RawData(NereonController &controller, const std::string &raw);
  void Asynch_Response(NereonController &controller, const std::string &result,
                       const std::string &requester, const std::string &transactionID);
  void ShutdownHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);

  // Empty before Initialize.
  const std::shared_ptr<NereonController> &GetController() const { return controller; }
  // What the shutdown event and a stop signal run before the broker's shutdown: drops the
  // controller's connections and shuts the controller down.
  void OrderlyShutdown();

private:
  // Sets the generation time from the clock when it can be read.
  static void StampNow(Tidings::TelemetryEventBase &event);

  TarvoFramework::IObjectBroker &broker;
  const NereonProgramSettings &settings;
  TarvoFramework::Logger &logger;
  boost::shared_ptr<TarvoFramework::ISerialPort> sensorPort;
  boost::shared_ptr<TarvoFramework::ISerialPort> gpsPort;
  std::shared_ptr<NereonController> controller;
  boost::shared_ptr<Tidings::RegistrarClient> registrarClient;
  // Asynch-response, telemetry, raw-data, Datawell and NDBC, in the order Initialize
  // subscribes them.
  std::vector<NereonControllerInterface::Connection> controllerConnections;
  TarvoFramework::SignalConnection gpsConnection;
  TarvoFramework::SignalConnection shutdownConnection;
  const Tidings::PayloadDeviceAnswers answers;
};

} // namespace Nereon
} // namespace Brinewright
