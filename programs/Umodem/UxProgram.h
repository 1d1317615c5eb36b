#pragma once

#include "UxController.h"
#include "UxProgramSettings.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorProgram.h"

#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemProg {

// The micro-modem program as a server: text commands go to the controller, incoming relay
// events become protocol 2 packets, and what protocol 2 sent, received and reported goes out
// as outgoing relay events; the controller's reports go out as string events.
class UxProgram : public Tidings::SensorProgram {
public:
  using Connection = boost::shared_ptr<boost::signals2::scoped_connection>;

  // Keeps references to the broker, the settings and the logger, which must outlive it.
  UxProgram(TarvoFramework::IObjectBroker &broker, UxProgramSettings &settings,
            TarvoFramework::Logger &logger);
  ~UxProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, builds the controller, connects its signals and the
  // incoming relay event, then starts the controller.
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  Tarvo::BoardIDType boardID() override;
  Tarvo::TaskIDType taskID() override;
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void OnCommandCompleted(const UxCommandID &id, const std::string &result, bool success);
  void OnControllerReport(UxController &controller, const std::string &report);
  void OnControllerSentToOBS(UxController &controller, unsigned transactionNum, bool success,
                             bool timeout, bool abort);
  void OnControllerReportToShore(UxController &controller, const TarvoFramework::ByteArray &frame);
  void OnControllerReceivedFrame(UxController &controller, const TarvoFramework::ByteArray &frame);
  void HandleQuillonIncomingEvent(Tidings::EventTransceiver &transceiver,
                                  const Tidings::IEventBase &event);
  void ByteArrayToUInt8Vector(std::vector<unsigned char> &out,
                              const TarvoFramework::ByteArray &bytes);

  // Empty before Initialize.
  const boost::shared_ptr<UxController> &GetController() const { return controller; }

protected:
  void GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                const Tidings::GPSSampleEvent &sample) override;

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // Publishes one outgoing relay event of the kind; fill sets the kind's own properties.
  template <class Fill> void PublishOutgoing(const char *handler, const char *kind, Fill fill);
  // The frame handlers' form: a failure is logged and the frame dropped.
  void PublishFrame(const char *handler, const char *kind, const TarvoFramework::ByteArray &frame);

  // The broker and the logger are the transceiver's objectBroker and logger.
  UxProgramSettings &settings;
  Tidings::LastPosition position; // a report never mixes two samples
  boost::shared_ptr<UxController> controller;
  TarvoFramework::SignalConnection commandCompleteConnection;
  Connection reportConnection;
  Connection receivedFrameConnection;
  Connection statusReportConnection;
  Connection sentMessageConnection;
  Connection incomingEventConnection;
};

} // namespace UmodemProg
} // namespace Brinewright
