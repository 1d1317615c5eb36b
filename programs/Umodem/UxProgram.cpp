#include "UxProgram.h"

#include "QuillonEvents.h"

#include "Tidings/events/StringEvent.h"
#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <typeinfo>

namespace Brinewright {
namespace UmodemProg {

using TarvoFramework::Logger;

namespace {

std::string Caught(const char *where, const std::exception &e) {
  return std::string(where) + " Caught " + TarvoFramework::RunTimeTypeName(typeid(e)) + " '" +
         e.what() + "'";
}

} // namespace

UxProgram::UxProgram(TarvoFramework::IObjectBroker &broker, UxProgramSettings &settings,
                     TarvoFramework::Logger &logger)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings) {
  // The controller's reports are records; the relayed packets are carried for others.
  KeepAfterRestart(settings.GetReportEventSettings());
  KeepAfterRestart(settings.GetQuillonOutgoingEventSettings());
}

UxProgram::~UxProgram() {
  // No relay event or controller signal may reach a half-destroyed object.
  incomingEventConnection.reset();
  sentMessageConnection.reset();
  statusReportConnection.reset();
  receivedFrameConnection.reset();
  reportConnection.reset();
  commandCompleteConnection.reset();
  if (controller) {
    try {
      controller->Shutdown();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, Caught("UxProgram::~UxProgram", e));
    }
  }
}

void UxProgram::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

void UxProgram::Initialize(CORBA::Object_ptr servant,
                           boost::shared_ptr<Tidings::RegistrarClient> client) {
  Tidings::SensorProgram::Initialize(servant, client);
  // The line is opened only when the modem is switched on; an operator learns now that it
  // cannot be.
  TarvoFramework::ReportLineAtStart(
      settings.GetControllerSettings().GetUmodemSettings().GetSerialPortSettings().GetPortName(),
      logger);
  // The base keeps the registry client as well; reports and relay events read it.
  controller = boost::make_shared<UxController>(settings.GetControllerSettings(), objectBroker,
                                                logger, gpsSampleSubscriber, shutdownSubscriber);
  commandCompleteConnection = controller->SubscribeCommandComplete2(
      [this](const UxCommandID &id, const std::string &result, bool success) {
        OnCommandCompleted(id, result, success);
      });
  reportConnection = controller->SubscribeReports(
      [this](UxController &c, const std::string &report) { OnControllerReport(c, report); });
  receivedFrameConnection = controller->SubscribeReceivedFrame(
      [this](UxController &c, const TarvoFramework::ByteArray &frame) {
        OnControllerReceivedFrame(c, frame);
      });
  statusReportConnection = controller->SubscribeOSGReport(
      [this](UxController &c, const TarvoFramework::ByteArray &frame) {
        OnControllerReportToShore(c, frame);
      });
  sentMessageConnection = controller->SubscribeSentMessage(
      [this](UxController &c, unsigned number, bool success, bool timeout, bool abort) {
        OnControllerSentToOBS(c, number, success, timeout, abort);
      });
  incomingEventConnection = boost::make_shared<boost::signals2::scoped_connection>(
      SignalForEventName(settings.GetQuillonIncomingEventSettings().GetName())
          .connect(
              [this](Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event) {
                HandleQuillonIncomingEvent(transceiver, event);
              }));
  controller->Initialize();
}

void UxProgram::Shutdown() {
  if (controller)
    controller->Shutdown();
  Tidings::SensorProgram::Shutdown();
}

Tarvo::BoardIDType UxProgram::boardID() {
  if (!registrarClient)
    TarvoFramework::ThrowCORBAException<Tarvo::NotReady>("boardID: not registered yet");
  return registrarClient->GetMyBoardID();
}

Tarvo::TaskIDType UxProgram::taskID() {
  if (!registrarClient)
    TarvoFramework::ThrowCORBAException<Tarvo::NotReady>("taskID: not registered yet");
  return registrarClient->GetMyTaskID();
}

void UxProgram::SendCommand(const CORBA::Any &command, const char *requester,
                            const char *transactionID, CORBA::Any_OUT_arg result) {
  Tidings::SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

void UxProgram::OnCommandCompleted(const UxCommandID &id, const std::string &result, bool success) {
  // On the controller's worker, which goes on when the completion cannot be published.
  TarvoFramework::RunLoggingFailures(logger, "UxProgram::OnCommandCompleted", [&] {
    FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
  });
}

void UxProgram::OnControllerReport(UxController &, const std::string &report) {
  Log(Logger::LT_NOTICE, "UxProgram::OnControllerReport: received '" + report + "'");
  TarvoFramework::RunLoggingFailures(logger, "UxProgram::OnControllerReport", [&] {
    Tidings::StringEvent event(settings.GetReportEventSettings(), objectBroker);
    event.SetGeneratorAddress(registrarClient->GetMyBoardAddress());
    const Tidings::LastPosition::Fix fix = position.LastOr({});
    event.SetGenerationLocation(fix.latitude, fix.longitude);
    event.SetString(report);
    TransmitEvent(event);
  });
}

// Called on the controller's threads: an event that cannot be published (an absent event
// manager) is logged and lost, and the relay goes on with the next packet.
template <class Fill>
void UxProgram::PublishOutgoing(const char *handler, const char *kind, Fill fill) {
  const std::string where = std::string("UxProgram::") + handler;
  Log(Logger::LT_DEBUG, where);
  try {
    Tidings::QuillonOutgoingEvent event(settings.GetQuillonOutgoingEventSettings(), objectBroker);
    event.SetGeneratorAddress(boardID(), taskID());
    event.SetQuillonOutgoingEventName("QuillonOutgoingEvent");
    event.SetEventTypeName(kind);
    fill(event);
    Log(Logger::LT_DEBUG, event.Describe());
    TransmitEvent(event);
  } catch (...) {
    TarvoFramework::LogCaughtQuoted(logger, Logger::LT_ERROR, where + " Caught");
  }
}

void UxProgram::OnControllerSentToOBS(UxController &, unsigned transactionNum, bool success,
                                      bool timeout, bool abort) {
  PublishOutgoing("OnControllerSentToOBS", "sentMessageInfo",
                  [&](Tidings::QuillonOutgoingEvent &event) {
                    event.SetTransactionNumber(transactionNum);
                    event.SetSendSuccess(success);
                    event.SetSendTimeout(timeout);
                    event.SetSendAbort(abort);
                  });
}

void UxProgram::PublishFrame(const char *handler, const char *kind,
                             const TarvoFramework::ByteArray &frame) {
  PublishOutgoing(handler, kind, [&](Tidings::QuillonOutgoingEvent &event) {
    std::vector<unsigned char> bytes;
    ByteArrayToUInt8Vector(bytes, frame);
    event.SetFrameData(bytes);
  });
}

void UxProgram::OnControllerReportToShore(UxController &, const TarvoFramework::ByteArray &frame) {
  PublishFrame("OnControllerReportToShore", "osgStatusReport", frame);
}

void UxProgram::OnControllerReceivedFrame(UxController &, const TarvoFramework::ByteArray &frame) {
  PublishFrame("OnControllerReceivedFrame", "receivedFromOBS", frame);
}

void UxProgram::ByteArrayToUInt8Vector(std::vector<unsigned char> &out,
                                       const TarvoFramework::ByteArray &bytes) {
  try {
    out.clear();
    if (out.capacity() < bytes.size())
      out.reserve(bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, Caught("UxProgram::ByteArrayToUInt8Vector", e));
    throw;
  }
}

void UxProgram::HandleQuillonIncomingEvent(Tidings::EventTransceiver &,
                                           const Tidings::IEventBase &event) {
  using Incoming = Tidings::QuillonIncomingEvent;
  Log(Logger::LT_DEBUG, "UxProgram::HandleQuillonIncomingEvent");
  try {
    // Packet bytes are binary: the log gets them escaped.
    Log(Logger::LT_INFO, "Received " + TarvoFramework::EscapeStr(event.Describe()));
    const unsigned transactionNum = event.GetProperty(Incoming::TransactionNumberTag).GetUInt32();
    const unsigned maxTries = event.GetProperty(Incoming::MaxTriesTag).GetUInt8();
    const unsigned rateID = event.GetProperty(Incoming::DesiredRateTag).GetUInt8();
    const auto packet = event.GetProperty(Incoming::PacketDataTag).GetUInt8Vector();
    TarvoFramework::ByteArray data;
    data.reserve(256);
    data.insert(data.end(), packet->begin(), packet->end());
    controller->SendProtocolPacket(data, transactionNum, maxTries, rateID);
  } catch (...) {
    TarvoFramework::LogCaughtQuoted(logger, Logger::LT_ERROR, "HandleQuillonIncomingEvent Caught",
                                    "something...");
  }
  Log(Logger::LT_DEBUG, "UxProgram::HandleQuillonIncomingEvent finished");
}

void UxProgram::GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                         const Tidings::GPSSampleEvent &sample) {
  // A sample without a position throws here, unseen by the controller.
  position.Note(sample.GetLatitude(), sample.GetLongitude());
  Tidings::SensorProgram::GPSSampleHandlerAsSample(transceiver, sample);
}

} // namespace UmodemProg
} // namespace Brinewright
