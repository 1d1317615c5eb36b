/*
 * Turns each tag line reported by the controller, or given in a TestEvent command, into a string
 * event stamped with time and position. Initialize builds the controller, connects OnReportedTag
 * to it and only then starts it; SendCommand calls the same method directly. The position noted
 * here from GPS samples serves TestEvent, while a detection arrives with coordinates from the
 * controller. The destructor stops the controller, and Shutdown just passes to the base class.
 */
#include "TRX4Program.h"

#include "Tidings/events/StringEvent.h"
#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Tagreceiver {

using TarvoFramework::Logger;

TRX4Program::TRX4Program(TarvoFramework::IObjectBroker &broker, TRX4ProgramSettings &settings,
                         Logger &logger, TRX4Controller::DialoguePauses pauses)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings), pauses(pauses) {
  // Detections stay true after a restart.
  KeepAfterRestart(settings.GetTagEventSettings());
}

TRX4Program::~TRX4Program() {
  // The controller first: its dialogue thread may be delivering a report to us.
  if (controller) {
    try {
      controller->Shutdown();
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }
  // Drops the slot, which captures a bare this, while the controller it is connected to still
  // exists.
  reportedTagConnection.reset();
  controller.reset();
}

void TRX4Program::Initialize(CORBA::Object_ptr servant,
                             boost::shared_ptr<Tidings::RegistrarClient> client) {
  // The base class subscribes first, because its GPS and shutdown subscribers are handed to the
  // controller below.
  Tidings::SensorProgram::Initialize(servant, client);
  controller =
      boost::make_shared<TRX4Controller>(settings.GetControllerSettings(), objectBroker, logger,
                                         gpsSampleSubscriber, shutdownSubscriber, pauses);
  // Connected before the controller starts, so that even the first detection finds a listener.
  reportedTagConnection = controller->SubscribeReportedTag(
      [this](const std::string &line, const timeval &time, double lat, double lon) {
        OnReportedTag(line, time, lat, lon);
      });
  controller->Initialize();
}

void TRX4Program::Shutdown() {
  Tidings::SensorProgram::Shutdown();
}

void TRX4Program::SendCommand(const CORBA::Any &command, const char * /*requester*/,
                              const char * /*transactionID*/, CORBA::Any_OUT_arg result) {
  if (!controller)
    TarvoFramework::ThrowCORBAException<Tarvo::NotReady>(
        "The controller object has not been instantiated");
  const char *text = Tidings::CommandText(command, logger);
  std::vector<std::string> words;
  try {
    words = TarvoFramework::CmdLineParser(text).GetTokens();
  } catch (const std::invalid_argument &e) {
    // A malformed text is the caller's mistake, not a fault of ours.
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", e.what());
  }
  // Exactly two words are needed and case is ignored: "testevent abc" passes, "TestEvent" alone is
  // refused.
  if (words.size() != 2 || !boost::algorithm::iequals(words[0], "TestEvent"))
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command",
                                                              "Command was not recognized");
  timeval now{};
  gettimeofday(&now, nullptr);
  // Until a position has been noted, a value-initialized Fix stands in.
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  // An exception from publishing leaves here, so "OK" is answered only after the event was handed
  // over.
  OnReportedTag(words[1], now, fix.latitude, fix.longitude);
  result = Tidings::ControllerResultToAny("OK", objectBroker);
}

void TRX4Program::OnReportedTag(const std::string &line, const timeval &time, double latitude,
                                double longitude) {
  // A local event for each call, so the controller's thread and a command share none.
  Tidings::StringEvent event(settings.GetTagEventSettings(), objectBroker);
  StampTelemetry(event, time, latitude, longitude);
  event.SetString(line);
  TransmitDescribed(event);
}

void TRX4Program::GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                           const Tidings::GPSSampleEvent &event) {
  position.Note(event);
  Tidings::SensorProgram::GPSSampleHandlerAsSample(transceiver, event);
}

} // namespace Tagreceiver
} // namespace Brinewright
