// The board's ID and status requests, the position they carry, start-up telemetry and the
// power-off sequence.
#include "HostlinkLib/controllers/HostlinkController.h"

#include "HostlinkLib/codec/LatLon.h"
#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/PPSByteStream.h"

#include "Tidings/events/EventBase.h"
#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/concurrency/TZTools.h"
#include "TarvoFramework/files/CommonFileUtilities.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/StopWait.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace Brinewright::Hostlink {

using PayloadProtocol::_BWT_REQUEST_PIB_STATUS_;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// The board adopts its own fix only this long after the last GPS sample of another program.
constexpr double ownGPSPrecedenceSeconds = 60;

std::string FixTime(const PayloadProtocol::TIMESTAMP &time) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4u/%.2u/%.2u %.2u:%.2u:%.2u UTC", time.year + 2000u,
                unsigned(time.month), unsigned(time.day), unsigned(time.hour),
                unsigned(time.minute), unsigned(time.second));
  return text;
}

std::string DescribeFailure(const std::exception &e) {
  return "Caught exception type " + Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what();
}

} // namespace

void HostlinkController::OnRequestIDReceived(
    const PayloadProtocol::_BWT_REQUEST_ID_ &,
    std::vector<PayloadProtocol::_BWT_ID_PACKET_> &packets) {
  EnqueueStartupTelemetryMessage(true);
  PayloadProtocol::_BWT_ID_PACKET_ packet;
  packet.firstWord = 1;
  packet.deviceType = settings.GetDeviceType();
  packet.boardAddress = MainTaskAddress();
  packet.SetSerialNumber(settings.GetSerialNum());
  packet.pollingRate = settings.GetPollingRate();
  using Packet = PayloadProtocol::_BWT_ID_PACKET_;
  packet.flags = static_cast<uint8_t>(
      (settings.GetWantTelemetry() ? Packet::wantTelemetry : 0) |
      (settings.GetWantPowerNotification() ? Packet::wantPowerNotification : 0) |
      (settings.GetWantEvents() ? Packet::wantEvents : 0) |
      (settings.GetWantEchoedAcks() ? Packet::wantEchoedAcks : 0));
  packet.firmwareMajor = settings.GetFirmwareMajor();
  packet.firmwareMinor = settings.GetFirmwareMinor();
  packet.firmwareRevision = settings.GetFirmwareRev();
  packet.SetDescription(settings.GetDescription());
  packets.assign(1, packet);
}

void HostlinkController::OnStatusRequest(const _BWT_REQUEST_PIB_STATUS_ &request,
                                         PayloadProtocol::_BWT_PIB_STATUS_ &status, bool &ok,
                                         PayloadProtocol::ENakSummary &) {
  bool valid = request.HasFix();
  double latitude = 0;
  double longitude = 0;
  if (valid) {
    try {
      const LatLon position(request.latitude, request.longitude);
      latitude = position.GetLatitude().GetAsDouble();
      longitude = position.GetLongitude().GetAsDouble();
      std::ostringstream line;
      line << "Valid fix at " << FixTime(request.time) << " at " << position;
      logger.Write(Logger::LT_INFO, line.str().c_str());
    } catch (const std::exception &e) {
      // A position out of range is no fix: the poll is still answered.
      logger.Write(Logger::LT_WARNING, ("Fix refused: " + std::string(e.what())).c_str());
      valid = false;
    }
  }
  if (valid) {
    const PayloadProtocol::TIMESTAMP &t = request.time;
    RunVerb(settings.GetDateVerbGMT(t.year + 2000, t.month, t.day, t.hour, t.minute, t.second));
    if (settings.GetDistributeGPS() || TarvoFramework::GetSystemUpTimeSecondsDouble() >=
                                           position.Last().lastGPSUpTime + ownGPSPrecedenceSeconds)
      position.Adopt(latitude, longitude);
    if (settings.GetDistributeGPS())
      DistributeGPS(request, latitude, longitude);
  } else {
    logger.Write(Logger::LT_INFO, "Incoming fix is not valid");
  }
  NoteGPSAtDemoServers(valid, latitude, longitude);
  if (deferredStartupTelemetry)
    EnqueueStartupTelemetryMessage(false);
  status = PayloadProtocol::_BWT_PIB_STATUS_();
  status.field0 = 1;
  ok = true;
}

void HostlinkController::RunVerb(const std::string &verb) {
  if (verb.empty())
    return;
  logger.Write(Logger::LT_INFO, ("cmd: " + verb).c_str());
  if (!TarvoFramework::CommonFileUtilities::RunCommand(verb, false))
    logger.Write(Logger::LT_WARNING, ("Command failed: " + verb).c_str());
}

Tarvo::IDemoSensor_var HostlinkController::ResolveDemoSensor(const std::string &name) {
  // Not validated: validation is a call of its own that a hung sensor would hold.
  CORBA::Object_var object = broker.GetRawNamedInstance(name.c_str(), "", false, nullptr);
  omniORB::setClientCallTimeout(object.in(), settings.GetPeerCallTimeoutMs());
  Tarvo::IDemoSensor_var sensor = Tarvo::IDemoSensor::_narrow(object.in());
  if (CORBA::is_nil(sensor.in()))
    throw TarvoFramework::IObjectBroker::NarrowFailure("Narrow failed for named instance " + name +
                                                       " IDemoSensor");
  omniORB::setClientCallTimeout(sensor.in(), settings.GetPeerCallTimeoutMs());
  return sensor;
}

void HostlinkController::NoteGPSAtDemoServers(bool valid, double latitude, double longitude) {
  for (const std::string &name : settings.GetDemoServerList()) {
    logger.Write(Logger::LT_INFO, ("Forwarding data to remote server '" + name + "'").c_str());
    try {
      ResolveDemoSensor(name)->NoteGPSSample(static_cast<CORBA::Long>(std::time(nullptr)), valid,
                                             latitude, longitude);
    } catch (CORBA::Exception &e) {
      logger.Write(Logger::LT_WARNING,
                   ("Caught CORBA exception: " + TarvoFramework::DecodeCORBAException(e)).c_str());
    } catch (const std::exception &e) {
      logger.Write(Logger::LT_WARNING,
                   ("Caught exception type " + Tidings::RunTimeTypeName(typeid(e))).c_str());
    }
  }
}

void HostlinkController::DistributeGPS(const _BWT_REQUEST_PIB_STATUS_ &request, double latitude,
                                       double longitude) {
  // The board's clock is UTC: its time stamp must not be read in the local zone.
  const PayloadProtocol::TIMESTAMP &t = request.time;
  try {
    timeval time{TarvoFramework::TZTools::UTCToLocal(t.year + 2000, t.month, t.day, t.hour,
                                                     t.minute, t.second),
                 0};
    Tidings::GPSSampleEvent event(settings.GetGpsSampleEventSettings(), broker);
    event.SetTime(time);
    event.SetGPS(latitude, longitude, 3);
    TransmitEvent(event);
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_ERROR, ("GPS sample not published: " + DescribeFailure(e)).c_str());
  } catch (CORBA::Exception &e) {
    logger.Write(Logger::LT_ERROR,
                 ("GPS sample not published: " + TarvoFramework::DecodeCORBAException(e)).c_str());
  }
}

void HostlinkController::GPSReceiveHandler(EventTransceiver &, const Tidings::IEventBase &event) {
  position.NoteSampleEvent(event, settings.GetGpsSampleEventSettings(),
                           "HostlinkController::GPSReceiveHandler", logger);
}

void HostlinkController::EnqueueStartupTelemetryMessage(bool deferred) {
  if (deferred) {
    deferredStartupTelemetry = true;
    logger.Write(Logger::LT_INFO, "Deferred startup set");
    return;
  }
  logger.Write(Logger::LT_INFO,
               (std::string("Reporting ") + (deferredStartupTelemetry ? "deferred " : "") +
                " startup telemetry")
                   .c_str());
  deferredStartupTelemetry = false;

  FCCMessage::_TELEMETRY_91_ header;
  header.Set(1, MainTaskAddress(), 0, 1, false, 0);
  FCCMessage::_TELEMETRY_91_SAMPLE0_ sample;
  const LastPosition::Fix fix = position.Last();
  if (fix.positionValid) {
    sample.latitude = Tidings::TelemetryEventBase::ConvertDoublePosToInt(fix.latitude);
    sample.longitude = Tidings::TelemetryEventBase::ConvertDoublePosToInt(fix.longitude);
  }
  sample.time = static_cast<uint32_t>(std::time(nullptr));
  PPSByteStream body;
  body << header << sample << uint8_t(1);
  EnqueueForBoard(MainTaskAddress(), reportAddress, ShortRecordForBoard(body.AsBytes()),
                  "startup telemetry");
}

void HostlinkController::OnPowerNotification(
    const PayloadProtocol::_PYLD_POWER_NOTIFICATION_ &,
    PayloadProtocol::_ACK_PYLD_POWER_NOTIFICATION_RECORD_ &answer, bool &ok,
    PayloadProtocol::ENakSummary &) {
  answer.mainTaskAddress = MainTaskAddress();
  answer.boardID = static_cast<uint8_t>(answer.mainTaskAddress >> 8);
  answer.one = 1;
  answer.powerOffDelay = settings.GetPowerOffDelay();
  answer.powerOnDelay = settings.GetPowerOnDelay();
  ok = true;
  if (settings.GetShutdownVerb().empty() && settings.GetShutdownEventSettings().Empty()) {
    logger.Write(Logger::LT_WARNING, "Not actually halting since shutdown verb is empty");
    return;
  }
  logger.Write(Logger::LT_NOTICE, "Setting halt flag");
  halt = true;
}

void HostlinkController::HandleShutdown() {
  if (!stopped) {
    InformDemoServerOfShutdown();
    SendShutdownEvent();
    if (const uint32_t delay = settings.GetShutdownDelay()) {
      logger.Write(
          Logger::LT_NOTICE,
          ("Delaying for " + std::to_string(delay) + " seconds while servers shut down").c_str());
      // A stop of this program cuts the wait short; the halt asked for still runs.
      TarvoFramework::StopWait::Process().SleepFor(std::chrono::seconds(delay));
    }
    ShutdownSystem();
    stopped = true;
  }
  throw ReceivedShutdownRequest();
}

void HostlinkController::InformDemoServerOfShutdown() {
  for (const std::string &name : settings.GetDemoServerList()) {
    logger.Write(Logger::LT_INFO,
                 ("Informing demo server '" + name + "' of pending shutdown").c_str());
    try {
      CORBA::Any command;
      command <<= "CMD STOP";
      CORBA::Any_var result;
      ResolveDemoSensor(name)->SendCommand(command, "HostlinkController", "", result.out());
    } catch (CORBA::Exception &e) {
      logger.Write(Logger::LT_WARNING, ("Caught CORBA exception: " +
                                        TarvoFramework::DecodeCORBAException(e) + " (ignored)")
                                           .c_str());
    } catch (const std::exception &e) {
      logger.Write(Logger::LT_WARNING, (DescribeFailure(e) + " (ignored)").c_str());
    }
  }
}

void HostlinkController::SendShutdownEvent() {
  const Tidings::EventSettings &shutdown = settings.GetShutdownEventSettings();
  if (shutdown.Empty())
    return;
  logger.Write(Logger::LT_NOTICE, "Sending shutdown event");
  // A lost event must not keep the shutdown verb from running.
  try {
    TransmitEvent(Tidings::EventBase(shutdown, broker));
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_ERROR, ("Shutdown event not sent: " + DescribeFailure(e)).c_str());
  } catch (CORBA::Exception &e) {
    logger.Write(Logger::LT_ERROR,
                 ("Shutdown event not sent: " + TarvoFramework::DecodeCORBAException(e)).c_str());
  }
}

void HostlinkController::ShutdownSystem() {
  logger.Write(Logger::LT_NOTICE, "Halt action pending");
  if (settings.GetShutdownVerb().empty())
    logger.Write(Logger::LT_NOTICE, "No defined shutdown verb");
  else
    RunVerb(settings.GetShutdownVerb());
}

} // namespace Brinewright::Hostlink
