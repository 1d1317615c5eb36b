#include "HostlinkLib/netlink/Vx9RemoteController.h"

#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/Level2Wrapper.h"
#include "HostlinkLib/codec/PPSByteStream.h"

#include "TarvoFramework/stop/OwnerWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/TelemetryEventBase.h"
#include "Tidings/server/LoggedPing.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/files/CommonFileUtilities.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/StopWait.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

constexpr uint32_t firstTransactionNumber = 0xA0000000;
constexpr uint32_t transactionNumberLimit = 0xAFFFFFFF;
// The level-2 packet type of alarm reports and the encrypted-partition status.
constexpr uint8_t reportPacketType = 113;

// The event transceiver only reads its settings; the controller's settings are never written
// after loading.
Tidings::EventTransceiverSettings &TransceiverSettings(const HostlinkController_Config &settings) {
  return const_cast<Tidings::EventTransceiverSettings &>(settings.GetEventTransceiverSettings());
}

ByteArray Level2Packet(uint8_t packetType, const ByteArray &body) {
  PPSByteStream out;
  out << FCCMessage::Level2Wrapper(packetType, 0, body, FCCMessage::Level2Wrapper::CRC_INCLUDED);
  return out.AsBytes();
}

std::string Failure(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what();
}

} // namespace

Vx9RemoteController::Vx9RemoteController(TarvoFramework::IObjectBroker &broker, Logger &logger,
                                         const std::string &telemetryConfigFileName,
                                         const Vx9NetInterfaceSettings &interfaceSettings,
                                         const HostlinkController_Config &settings,
                                         const StorageController::Config &storageSettings)
    : EventTransceiver(TransceiverSettings(settings), broker, logger),
      LocalTransactionCounter(firstTransactionNumber, transactionNumberLimit),
      RegistrarClient(settings.GetRegistrarClientSettings(), broker, *this),
      CommonSendCommand(broker, *this, logger, *this, settings, *this),
      SCLookup(broker, *this, logger, storageSettings, settings, *this,
               settings.GetPeerCallTimeoutMs()),
      TelemetrySubsystem(telemetryConfigFileName, *this, logger, settings, broker, *this),
      settings(settings), interfaceSettings(interfaceSettings), broker(broker), logger(logger),
      network(interfaceSettings, logger),
      forwarder(network, logger, interfaceSettings.GetForwarderMaxAttempts()) {
  // The vehicle's position is a sample; the shutdown at a power-down is an order for this
  // boot only.
  KeepAfterRestart(settings.GetHostGPSEventSettings());
}

Vx9RemoteController::~Vx9RemoteController() {
  subscriptions.clear();
  halted.Post();
  forwarder.Shutdown();
  network.Shutdown();
  TelemetrySubsystem::Shutdown();
  AlarmSubsystem::Shutdown();
  SCLookup::Shutdown();
}

void Vx9RemoteController::Shutdown() {
  network.StopRequests();
  // Its packets would only fail from now on, each with a retry pause.
  forwarder.Shutdown();
  EndBackgroundCommand();
  EventTransceiver::Shutdown();
}

void Vx9RemoteController::Initialize(CORBA::Object_ptr self) {
  EventTransceiver::Initialize(self);
  AwaitSubscription();
  Register(self, true);
  SCLookup::Initialize();
  TelemetrySubsystem::Initialize(true);
  AlarmSubsystem::Initialize();
  UpdateRegistrationJSON();

  subscriptions.push_back(network.RemoteCommandSignal.Subscribe(
      [this](Vx9NetInterface &source, unsigned short address, const std::string &tag,
             unsigned reference, bool isFile, const std::string &text) {
        OnRemoteCommand(source, address, tag, reference, isFile, text);
      }));
  subscriptions.push_back(network.ShutdownSignal.Subscribe(
      [this](Vx9NetInterface &source, Vx9NetChannel &channel) { OnShutdown(source, channel); }));
  subscriptions.push_back(network.CommStatusSignal.Subscribe(
      [this](Vx9NetInterface &source, bool good) { OnCommStatus(source, good); }));
  subscriptions.push_back(network.HostGPSSignal.Subscribe(
      [this](Vx9NetInterface &source, unsigned short address, long time, double latitude,
             double longitude) { OnHostGPS(source, address, time, latitude, longitude); }));

  subscriptions.push_back(deviceAddedSubscriber.Subscribe(
      [this](RegistrarClient &client, const TarvoFramework::PayloadDescription &payload) {
        OnPayloadAdded(client, payload);
      }));
  subscriptions.push_back(deviceChangedSubscriber.Subscribe(
      [this](RegistrarClient &client, const TarvoFramework::PayloadDescription &payload) {
        OnPayloadChanged(client, payload);
      }));
  subscriptions.push_back(deviceRemovedSubscriber.Subscribe(
      [this](RegistrarClient &client, const TarvoFramework::PayloadDescription &payload) {
        OnPayloadRemoved(client, payload);
      }));
  SubscribeCallbacks(*this);

  const auto payloads = GetPayloadDescriptions(true);
  for (const auto &payload : *payloads) {
    const unsigned short address = payload->GetBoardID() * 256 + payload->GetTaskID();
    logger.Write(Logger::LT_INFO, ("Registering payload: 0x" + TarvoFramework::HexText(address, 4) +
                                   " " + payload->GetReadableName())
                                      .c_str());
    network.NoteClient(address, payload->GetReadableName(), payload->GetDescription(),
                       payload->GetDescriptiveJSON());
  }
  // The loops start once the listing is noted: their first pass registers every program
  // listed here, and the vehicle hears its completion only after the last of them.
  network.Initialize();
  forwarder.Initialize();

  const Tidings::EventSettings &gps = settings.GetGpsSampleEventSettings();
  RegisterEventClassFactory(gps.GetType(), new TEventClassFactory<Tidings::GPSSampleEvent>, true);
  subscriptions.push_back(TarvoFramework::GenericSubscribe(
      SignalForEventName(gps.GetName()),
      [this](EventTransceiver &source, const Tidings::IEventBase &event) {
        GPSReceiveHandler(source, event);
      }));
  subscriptions.push_back(TarvoFramework::GenericSubscribe(
      SignalForEventName(settings.GetSystemGPSOnlineSettings().GetName()),
      [this](EventTransceiver &source, const Tidings::IEventBase &event) {
        OnSystemGPSOnline(source, event);
      }));
  subscriptions.push_back(TarvoFramework::GenericSubscribe(
      SignalForEventName(settings.GetSystemGPSOfflineSettings().GetName()),
      [this](EventTransceiver &source, const Tidings::IEventBase &event) {
        OnSystemGPSOffline(source, event);
      }));
}

void Vx9RemoteController::UpdateRegistrationJSON() {
  const std::string json = GetJSON();
  std::vector<PRHardware> hardware;
  PRInterface interface;
  const auto decode = [&](const char *what, const std::function<void()> &read) {
    try {
      read();
    } catch (const std::exception &e) {
      logger.Write(Logger::LT_ERROR,
                   ("Error decoding " + std::string(what) + " JSON (" + e.what() + ")").c_str());
      logger.Write(Logger::LT_ERROR, "*** Original JSON was:");
      logger.Write(Logger::LT_ERROR, json.c_str());
      logger.Write(Logger::LT_ERROR, "***");
    }
  };
  decode("hardware", [&] { PRHardware::InitFromRegJSON(json, hardware); });
  decode("interface", [&] { interface.InitFromRegJSON(json); });
  interface.swver = std::to_string(settings.GetFirmwareMajor()) + "." +
                    std::to_string(settings.GetFirmwareMinor()) + "." +
                    std::to_string(settings.GetFirmwareRev());
  try {
    UpdateJSON(hardware, interface);
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_WARNING,
                 ("While updating JSON with initial values, caught " + Failure(e)).c_str());
  }
}

double Vx9RemoteController::Ping() {
  return Tidings::LoggedPing(logger, "Vx9RemoteController::Ping: ");
}

std::shared_ptr<Vx9NetChannel> Vx9RemoteController::ChannelOf(unsigned short address) {
  const auto info = network.FindChannelInfo(address, false);
  return info ? info->channel : nullptr;
}

// Registry announcements.

void Vx9RemoteController::NotePayload(const char *what,
                                      const TarvoFramework::PayloadDescription &payload) {
  const unsigned short address =
      TranslateBoardAddress(payload.GetBoardID() * 256 + payload.GetTaskID(), 255);
  logger.Write(Logger::LT_INFO, (std::string(what) + ": 0x" + TarvoFramework::HexText(address, 4) +
                                 " " + payload.GetReadableName())
                                    .c_str());
  const std::lock_guard<std::recursive_mutex> guard(controllerLock);
  network.NoteClient(address, payload.GetReadableName(), payload.GetDescription(),
                     payload.GetDescriptiveJSON());
}

void Vx9RemoteController::OnPayloadAdded(RegistrarClient &,
                                         const TarvoFramework::PayloadDescription &payload) {
  NotePayload("Payload added", payload);
}

void Vx9RemoteController::OnPayloadChanged(RegistrarClient &,
                                           const TarvoFramework::PayloadDescription &payload) {
  NotePayload("Payload changed", payload);
}

void Vx9RemoteController::OnPayloadRemoved(RegistrarClient &,
                                           const TarvoFramework::PayloadDescription &payload) {
  const unsigned short address =
      TranslateBoardAddress(payload.GetBoardID() * 256 + payload.GetTaskID(), 255);
  logger.Write(Logger::LT_INFO, ("Payload removed: 0x" + TarvoFramework::HexText(address, 4) + " " +
                                 payload.GetReadableName() + " (ignored)")
                                    .c_str());
}

// Communication and the encrypted-partition status.

void Vx9RemoteController::OnCommStatus(Vx9NetInterface &, bool communicating) {
  logger.Write(Logger::LT_INFO,
               (std::string("New comm status = ") + (communicating ? "true" : "false")).c_str());
  if (communicating)
    ReportEncryptedPartitionStatus(true);
  forwarder.SetCommunicating(communicating);
}

ByteArray Vx9RemoteController::EncryptedPartitionStatusPacket(bool encrypted, uint32_t time) {
  FCCMessage::_TELEMETRY_91_ header;
  header.Set(1, GetMyBoardAddress(), 0, 1, false, 0);
  FCCMessage::_TELEMETRY_91_SAMPLE0_ sample;
  const LastPosition::Fix fix = position.Last();
  if (fix.positionValid) {
    sample.latitude = Tidings::TelemetryEventBase::ConvertDoublePosToInt(fix.latitude);
    sample.longitude = Tidings::TelemetryEventBase::ConvertDoublePosToInt(fix.longitude);
  }
  sample.time = time;
  PPSByteStream body;
  body << header << sample << static_cast<uint8_t>(encrypted ? 1 : 0);
  return Level2Packet(reportPacketType, body.AsBytes());
}

void Vx9RemoteController::ReportEncryptedPartitionStatus(bool encrypted) {
  const unsigned short address = GetMyBoardAddress();
  const ByteArray packet =
      EncryptedPartitionStatusPacket(encrypted, static_cast<uint32_t>(std::time(nullptr)));
  const auto channel = ChannelOf(address);
  if (!channel) {
    logger.Write(Logger::LT_WARNING,
                 ("No channel found for 0x" + TarvoFramework::HexText(address, 4) +
                  ", cannot report encrypted partition status")
                     .c_str());
    return;
  }
  logger.Write(Logger::LT_INFO,
               ("Sending encrypted partition status (" + packet.ToHexString() + ")").c_str());
  try {
    channel->SendOutputMessage(packet);
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_WARNING, e.what());
  }
}

// GPS.

void Vx9RemoteController::GPSReceiveHandler(EventTransceiver &, const Tidings::IEventBase &event) {
  position.NoteSampleEvent(event, settings.GetGpsSampleEventSettings(),
                           "Vx9RemoteController::GPSReceiveHandler", logger);
}

void Vx9RemoteController::OnHostGPS(Vx9NetInterface &, unsigned short, long fixTime,
                                    double latitude, double longitude) {
  Tidings::GPSSampleEvent event(settings.GetHostGPSEventSettings(), broker);
  event.SetGeneratorAddress(GetMyBoardAddress());
  event.SetGPS(latitude, longitude, 0);
  event.SetTime(timeval{fixTime, 0});
  event.SetSourceName("host");
  TransmitEvent(event);
}

void Vx9RemoteController::NoteGPSRequiredLocked() {
  network.NoteGPSRequired(systemGPSOnline ? hostGPSWanted : true);
}

void Vx9RemoteController::OnSystemGPSOnline(EventTransceiver &, const Tidings::IEventBase &) {
  logger.Write(Logger::LT_INFO, "System GPS is now online");
  const std::lock_guard<std::recursive_mutex> guard(controllerLock);
  systemGPSOnline = true;
  NoteGPSRequiredLocked();
}

void Vx9RemoteController::OnSystemGPSOffline(EventTransceiver &, const Tidings::IEventBase &) {
  logger.Write(Logger::LT_INFO, "System GPS is now offline");
  const std::lock_guard<std::recursive_mutex> guard(controllerLock);
  systemGPSOnline = false;
  NoteGPSRequiredLocked();
}

// Shutdown.

void Vx9RemoteController::OnShutdown(Vx9NetInterface &, Vx9NetChannel &channel) {
  logger.Write(Logger::LT_INFO, "Got shutdown notification");
  if (const unsigned delay = settings.GetPowerOffDelay()) {
    logger.Write(Logger::LT_INFO,
                 ("Requesting shutdown delay of " + std::to_string(delay) + " sec").c_str());
    try {
      channel.DelayShutdown(delay);
    } catch (const std::exception &e) {
      logger.Write(Logger::LT_WARNING, e.what());
    }
  }
  if (settings.GetShutdownVerb().empty() && settings.GetShutdownEventSettings().Empty()) {
    logger.Write(Logger::LT_INFO, "Not actually halting since shutdown verb is empty");
    return;
  }
  InformDemoServerOfShutdown();
  SendShutdownEvent();
  if (const uint32_t delay = settings.GetShutdownDelay()) {
    logger.Write(
        Logger::LT_INFO,
        ("Delaying for " + std::to_string(delay) + " seconds while servers shut down").c_str());
    // A stop of this program cuts the wait short; the halt asked for still runs.
    TarvoFramework::StopWait::Process().SleepFor(std::chrono::seconds(delay));
  }
  ShutdownSystem();
  logger.Write(Logger::LT_INFO, "Waiting while system shuts down");
  // The polling thread stays here while the system halts: no more polls or commands. Only
  // the controller's end releases it, and then the loop must not poll again either.
  TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), halted);
  throw std::runtime_error("The board-link controller ended while the system halts");
}

void Vx9RemoteController::InformDemoServerOfShutdown() {
  for (const std::string &name : settings.GetDemoServerList()) {
    logger.Write(Logger::LT_INFO,
                 ("Informing demo server '" + name + "' of pending shutdown").c_str());
    try {
      CORBA::Object_var object = broker.GetRawNamedInstance(name.c_str(), "", false, nullptr);
      omniORB::setClientCallTimeout(object.in(), settings.GetPeerCallTimeoutMs());
      Tarvo::IDemoSensor_var sensor = Tarvo::IDemoSensor::_narrow(object.in());
      if (CORBA::is_nil(sensor.in()))
        throw TarvoFramework::IObjectBroker::NarrowFailure("Narrow failed for named instance " +
                                                           name + " IDemoSensor");
      omniORB::setClientCallTimeout(sensor.in(), settings.GetPeerCallTimeoutMs());
      CORBA::Any command;
      command <<= "CMD STOP";
      CORBA::Any_var result;
      sensor->SendCommand(command, "HostlinkController", "", result.out());
    } catch (CORBA::Exception &e) {
      logger.Write(Logger::LT_ERROR, ("Caught CORBA exception: " +
                                      TarvoFramework::DecodeCORBAException(e) + " (ignored)")
                                         .c_str());
    } catch (const std::exception &e) {
      logger.Write(Logger::LT_ERROR,
                   ("Caught exception type " + Failure(e) + " (ignored)").c_str());
    }
  }
}

void Vx9RemoteController::SendShutdownEvent() {
  const Tidings::EventSettings &shutdown = settings.GetShutdownEventSettings();
  if (shutdown.Empty())
    return;
  logger.Write(Logger::LT_INFO, "Sending shutdown event");
  // A lost event must not keep the shutdown verb from running.
  try {
    TransmitEvent(Tidings::EventBase(shutdown, broker));
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_ERROR, ("Shutdown event not sent: " + Failure(e)).c_str());
  } catch (CORBA::Exception &e) {
    logger.Write(Logger::LT_ERROR,
                 ("Shutdown event not sent: " + TarvoFramework::DecodeCORBAException(e)).c_str());
  }
}

void Vx9RemoteController::ShutdownSystem() {
  logger.Write(Logger::LT_INFO, "Halt action pending");
  const std::string &verb = settings.GetShutdownVerb();
  if (verb.empty()) {
    logger.Write(Logger::LT_INFO, "No defined shutdown verb");
    return;
  }
  logger.Write(Logger::LT_INFO, ("cmd: " + verb).c_str());
  TarvoFramework::CommonFileUtilities::RunCommand(verb, false);
}

// Reports to shore.

void Vx9RemoteController::ReportAlarm(unsigned short sourceAddress, const ByteArray &report) {
  auto packet = std::make_shared<const ByteArray>(Level2Packet(reportPacketType, report));
  logger.Write(Logger::LT_INFO,
               ("Queued " + std::to_string(packet->size()) + "-byte alarm/event message from 0x" +
                TarvoFramework::HexText(sourceAddress, 4))
                   .c_str());
  forwarder.PushPendingMessage(sourceAddress, std::move(packet));
}

void Vx9RemoteController::TelemetryReportComplete(TelemetryBuffer &, TelemetryReportKey key,
                                                  unsigned short targetAddress,
                                                  const ByteArray &report) {
  LogReportComplete(key, targetAddress, report);
  logger.Write(Logger::LT_DEBUG, "  telemetry content =");
  logger.Write(Logger::LT_DEBUG, report.ToStringSplitView().c_str());
  QueueTelemetryReport(key, report);
}

void Vx9RemoteController::QueueTelemetryReport(const TelemetryReportKey &key,
                                               const ByteArray &report) {
  const unsigned short source = key.GetPublisherKey().GetBoardAddress();
  if (!ChannelOf(source)) {
    logger.Write(Logger::LT_WARNING,
                 ("No channel found for address 0x" + TarvoFramework::HexText(source, 4)).c_str());
    return;
  }
  uint8_t packetType = 0;
  ByteArray body;
  try {
    PPSByteStream in(report);
    uint16_t length = 0;
    in >> packetType >> length;
    for (uint16_t index = 0; index < length; ++index)
      body.push_back(in.Get());
    in.VerifyExhausted();
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_WARNING, ("Failed to pull out telemetry information (" +
                                      report.ToHexString() + "): " + e.what())
                                         .c_str());
    return;
  }
  auto packet = std::make_shared<const ByteArray>(Level2Packet(packetType, body));
  logger.Write(Logger::LT_INFO,
               ("Queued " + std::to_string(packet->size()) + "-byte telemetry message from 0x" +
                TarvoFramework::HexText(source, 4))
                   .c_str());
  forwarder.PushPendingMessage(source, std::move(packet));
}

// Files and command output of the payload programs.

std::string Vx9RemoteController::NextRemoteFileName(const std::string &fullPath) {
  uint32_t time = static_cast<uint32_t>(std::time(nullptr));
  {
    const std::lock_guard<std::mutex> guard(fileNameMutex);
    if (time <= lastRemoteFileTime)
      time = lastRemoteFileTime + 1;
    lastRemoteFileTime = time;
  }
  return TarvoFramework::HexText(time, 8) + std::filesystem::path(fullPath).extension().string();
}

void Vx9RemoteController::SCNewFileAvailable(ProxySC &proxy, const std::string &actualFileName,
                                             std::string &remoteFileName) {
  const std::string fullPath =
      (std::filesystem::path(proxy.GetSC().GetConfig().GetStorageDirectoryName()) / actualFileName)
          .string();
  remoteFileName = NextRemoteFileName(fullPath);
  logger.Write(Logger::LT_INFO,
               ("New file available sc=0x" + TarvoFramework::HexText(proxy.GetAddress(), 4) +
                " actualFileName=" + actualFileName + " (" + fullPath + ")" +
                " remoteFileName=" + remoteFileName)
                   .c_str());
  const auto channel = ChannelOf(proxy.GetAddress());
  if (!channel) {
    logger.Write(Logger::LT_WARNING, "(SCNewFileAvailable) no channel matching destination");
    return;
  }
  logger.Write(Logger::LT_INFO, ("Calling SendFile for actual file " + fullPath + " remote file " +
                                 remoteFileName + " (legacy)")
                                    .c_str());
  try {
    channel->SendFile(fullPath, remoteFileName, true);
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_WARNING,
                 ("(SCNewFileAvailable) Caught " + Tidings::RunTimeTypeName(typeid(e)) +
                  " while sending " + actualFileName + ": " + e.what())
                     .c_str());
  }
}

void Vx9RemoteController::SCCommandComplete(ProxySC &proxy, const ByteArray &output,
                                            long transNumber, unsigned destID, bool complete,
                                            unsigned resultNum, bool success) {
  const std::string text(output.begin(), output.end());
  {
    std::ostringstream line;
    line << "SCCommandComplete transNumber=" << transNumber << " destID=0x"
         << TarvoFramework::HexText(static_cast<uint16_t>(destID), 4)
         << " complete=" << (complete ? 1 : 0) << " resultNum=" << resultNum
         << " success=" << (success ? "true" : "false") << " data=";
    if (logger.LogEnabled(Logger::LT_DEBUG) && output.size() < 100)
      line << output.ToString();
    else
      line << output.size() << " bytes";
    logger.Write(Logger::LT_INFO, line.str().c_str());
  }
  const uint32_t conforming = static_cast<uint32_t>(transNumber);
  const auto channel = ChannelOf(proxy.GetAddress());
  if (!channel) {
    logger.Write(Logger::LT_WARNING, "(SCCommandComplete) no channel matching destination");
    try {
      network.RemoveTransactionReference(
          network.ConformingReferenceToTransactionReference(conforming), false);
    } catch (const std::exception &) {
      // Nothing is mapped for it: nothing to remove.
    }
    return;
  }
  std::string reference;
  try {
    reference = network.ConformingReferenceToTransactionReference(conforming);
    if (resultNum == 1) {
      if (logger.LogEnabled(Logger::LT_INFO)) {
        const std::string shown =
            text.size() > 256
                ? "\"" + TarvoFramework::EscapeStr(text.substr(0, 128)) + "\" ... \"" +
                      TarvoFramework::EscapeStr(text.substr(text.size() - 128))
                : "\"" + TarvoFramework::EscapeStr(text) + "\"";
        logger.Write(Logger::LT_INFO,
                     ("Replying with " + std::to_string(output.size()) + " bytes (" + shown +
                      ") for remote reference " + reference + (success ? "" : " -- FAILED"))
                         .c_str());
      }
      channel->NoteCommandOutput(reference, text, true, success);
    }
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_WARNING, e.what());
    return;
  }
  try {
    logger.Write(Logger::LT_DEBUG, ("Removing remote reference " + reference).c_str());
    network.RemoveTransactionReference(reference, true);
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_WARNING, e.what());
  }
}

} // namespace Brinewright::Hostlink
