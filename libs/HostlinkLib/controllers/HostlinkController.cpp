#include "HostlinkLib/controllers/HostlinkController.h"

#include "HostlinkLib/codec/Level2Wrapper.h"
#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/slave/AddressedPacketEvent.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/LoggedPing.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>

#include <sstream>
#include <utility>

namespace Brinewright::Hostlink {

using PayloadProtocol::BWTGenericAck;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// The range of transaction numbers of the commands this side sends to the board.
constexpr uint32_t firstTransactionNumber = 0xA0000000;
constexpr uint32_t transactionNumberLimit = 0xAFFFFFFF;

// The event transceiver only reads its settings; the controller's settings are never written
// after loading.
Tidings::EventTransceiverSettings &TransceiverSettings(const HostlinkController_Config &settings) {
  return const_cast<Tidings::EventTransceiverSettings &>(settings.GetEventTransceiverSettings());
}

} // namespace

HostlinkController::HostlinkController(const TarvoFramework::SerialPortSettings &portSettings,
                                       const StorageController::Config &storageSettings,
                                       const HostlinkController_Config &settings,
                                       TarvoFramework::IObjectBroker &broker, Logger &logger,
                                       const std::string &telemetryConfigFileName,
                                       TarvoFramework::SerialPortFactory openPort)
    : EventTransceiver(TransceiverSettings(settings), broker, logger),
      LocalTransactionCounter(firstTransactionNumber, transactionNumberLimit),
      RegistrarClient(settings.GetRegistrarClientSettings(), broker, *this),
      SCLookup(broker, *this, logger, storageSettings, settings, *this,
               settings.GetPeerCallTimeoutMs()),
      CommonSendCommand(broker, *this, logger, *this, settings, *this),
      PayloadPortSlave(portSettings, logger, std::move(openPort)),
      TelemetrySubsystem(telemetryConfigFileName, *this, logger, settings, broker, *this),
      settings(settings), broker(broker), logger(logger) {
  // What the board sends towards shore is carried for others, and its position is a sample;
  // the shutdown at a power-down is an order for this boot only.
  KeepAfterRestart(settings.GetFCCOutgoingMessageEventSettings());
  KeepAfterRestart(settings.GetGpsSampleEventSettings());
  for (const SetParamInfo &entry : settings.GetSetParamInfoList())
    for (const std::string &name : entry.paramNames)
      paramsByName[boost::algorithm::to_lower_copy(name)] = &entry;
}

HostlinkController::~HostlinkController() {
  // Waits for the board's acknowledgements end now, each with its requester told.
  PMQDistributeMessage(MessagePtr());
  {
    std::lock_guard<std::mutex> guard(awaitsMutex);
    awaits.clear();
  }
  gpsConnection.reset();
  addressedConnection.reset();
  incomingConnection.reset();
  TelemetrySubsystem::Shutdown();
  AlarmSubsystem::Shutdown();
  SCLookup::Shutdown();
}

void HostlinkController::Shutdown() {
  EndBackgroundCommand();
  EventTransceiver::Shutdown();
}

void HostlinkController::Initialize(CORBA::Object_ptr servant) {
  const Tidings::EventSettings &gps = settings.GetGpsSampleEventSettings();
  RegisterEventClassFactory(gps.GetType(), new TEventClassFactory<Tidings::GPSSampleEvent>, false);
  gpsConnection = TarvoFramework::GenericSubscribe(
      SignalForEventName(gps.GetName()),
      [this](EventTransceiver &source, const Tidings::IEventBase &event) {
        GPSReceiveHandler(source, event);
      });
  const Tidings::EventSettings &addressed = settings.GetAddressedMessageEventSettings();
  RegisterEventClassFactory(addressed.GetType(), new TEventClassFactory<AddressedPacketEvent>,
                            false);
  addressedConnection = TarvoFramework::GenericSubscribe(
      SignalForEventType(addressed.GetType()),
      [this](EventTransceiver &source, const Tidings::IEventBase &event) {
        AddressableMessageHandler(source, event);
      });
  const Tidings::EventSettings &incoming = settings.GetFCCIncomingMessageEventSettings();
  RegisterEventClassFactory(incoming.GetType(), new TEventClassFactory<Tidings::FCCMessageEvent>,
                            false);
  incomingConnection = TarvoFramework::GenericSubscribe(
      SignalForEventName(incoming.GetName()),
      [this](EventTransceiver &source, const Tidings::IEventBase &event) {
        FCCIncomingMessageEventHandler(source, event);
      });
  Register(servant, true);
  SCLookup::Initialize();
  TelemetrySubsystem::Initialize(false);
  AlarmSubsystem::Initialize();
  EventTransceiver::Initialize(servant);
}

void HostlinkController::Run(boost::shared_ptr<IHDLCPort> port) {
  PayloadPortSlave::Run(port);
  if (!stopped) {
    try {
      HandleShutdown();
    } catch (const std::exception &e) {
      logger.Write(Logger::LT_INFO, ("Shutdown sequence ended: " + std::string(e.what())).c_str());
    } catch (CORBA::Exception &e) {
      logger.Write(Logger::LT_ERROR, ("Shutdown sequence ended by CORBA exception: " +
                                      TarvoFramework::DecodeCORBAException(e))
                                         .c_str());
    }
  }
  broker.QueueShutdown();
}

double HostlinkController::Ping() {
  return Tidings::LoggedPing(logger, "HostlinkController::Ping: ");
}

boost::shared_ptr<PayloadMessage>
HostlinkController::WaitForMessage(boost::shared_ptr<IHDLCPort> port) {
  if (halt)
    HandleShutdown();
  CarryOutDeferredWork();
  CheckForTelemetryPublicationTimeout();
  return PayloadPortSlave::WaitForMessage(port);
}

void HostlinkController::CarryOutDeferredWork() {
  if (workQueue.empty())
    return;
  const std::shared_ptr<FileIDQueueMember> item = workQueue.front();
  workQueue.pop_front();
  // An item that fails is dropped: the board learns of it from the missing result.
  try {
    if (item->isFileCompletion)
      item->proxy->ExecuteFileCompletion(item->fileID);
    else
      item->proxy->ExecuteCommand(item->bytes, item->packetID, item->source, item->ascii,
                                  item->returnFile, item->wantsAck);
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_ERROR,
                 ("Deferred work for sc=0x" +
                  TarvoFramework::HexText(item->proxy->GetAddress(), 4) +
                  " dropped: " + Tidings::RunTimeTypeName(typeid(e)) + " (" + e.what() + ")")
                     .c_str());
  } catch (CORBA::Exception &e) {
    logger.Write(Logger::LT_ERROR, ("Deferred work for sc=0x" +
                                    TarvoFramework::HexText(item->proxy->GetAddress(), 4) +
                                    " dropped: " + TarvoFramework::DecodeCORBAException(e))
                                       .c_str());
  }
}

bool HostlinkController::Running() {
  return !halt && !stopped;
}

uint16_t HostlinkController::MainTaskAddress() {
  return GetMyBoardAddress();
}

bool HostlinkController::SendNaksForAddress(uint16_t address) {
  return address != 0xFFFF;
}

void HostlinkController::EnqueueForBoard(uint16_t source, uint16_t destination,
                                         const ByteArray &data, const char *what) {
  auto message =
      boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, source, destination, 0, data);
  std::ostringstream line;
  line << "Enqueuing " << what << " message " << *message;
  logger.Write(Logger::LT_INFO, line.str().c_str());
  EnqueueMessage(message);
}

ByteArray HostlinkController::ShortRecordForBoard(const ByteArray &body) {
  PPSByteStream out;
  out << BWTGenericAck(0)
      << FCCMessage::Level2Wrapper(reportRecordType, body,
                                   FCCMessage::Level2Wrapper::CRC_NOT_INCLUDED, true);
  return out.AsBytes();
}

void HostlinkController::TelemetryReportComplete(TelemetryBuffer &, TelemetryReportKey key,
                                                 unsigned short targetAddress,
                                                 const ByteArray &report) {
  LogReportComplete(key, targetAddress, report);
  logger.Write(Logger::LT_DEBUG, ("  telemetry content =" + report.ToStringSplitView()).c_str());
  PPSByteStream out;
  out << BWTGenericAck(0);
  out.Put(report);
  logger.Write(Logger::LT_DEBUG,
               ("  telemetry ack content =" + out.AsBytes().ToStringSplitView()).c_str());
  EnqueueForBoard(key.GetPublisherKey().GetBoardAddress(), targetAddress, out.AsBytes(),
                  "telemetry");
}

void HostlinkController::ReportAlarm(unsigned short, const ByteArray &report) {
  EnqueueForBoard(GetMyBoardAddress(), reportAddress, ShortRecordForBoard(report), "alarm/event");
}

} // namespace Brinewright::Hostlink
