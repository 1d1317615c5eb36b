#pragma once

#include "SLMessageManagerSettings.h"

#include "Tidings/EventSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include <string>

namespace Brinewright {
namespace Shorecomm {

// The settings of the satellite channel, which reaches shore through the SBD
// queue program's events. hostPort, commsTaskID, sleepTime, retries,
// retryRate, timeoutSeconds and the disposition event are kept for the
// file's sake only.
class SLIridiumSettings {
public:
  SLIridiumSettings();

  const std::string &GetHost() const { return host; }
  void SetHost(const std::string &value) { host = value; }
  int GetHostPort() const { return hostPort; }
  void SetHostPort(int value) { hostPort = value; }
  int GetCommsTaskID() const { return commsTaskID; }
  void SetCommsTaskID(int value) { commsTaskID = value; }
  int GetSleepTime() const { return sleepTime; }
  void SetSleepTime(int value) { sleepTime = value; }
  int GetRetries() const { return retries; }
  void SetRetries(int value) { retries = value; }
  int GetRetryRate() const { return retryRate; }
  void SetRetryRate(int value) { retryRate = value; }
  int GetTimeoutSeconds() const { return timeoutSeconds; }
  void SetTimeoutSeconds(int value) { timeoutSeconds = value; }
  SLMessageManagerSettings &GetMessageManagerSettings() { return messageManagerSettings; }
  const SLMessageManagerSettings &GetMessageManagerSettings() const {
    return messageManagerSettings;
  }
  void SetMessageManagerSettings(const SLMessageManagerSettings &value) {
    messageManagerSettings = value;
  }
  const Tidings::EventSettings &GetSBDReceivedPacketEvent() const { return sbdReceivedPacketEvent; }
  void SetSBDReceivedPacketEvent(const Tidings::EventSettings &value) {
    sbdReceivedPacketEvent = value;
  }
  const Tidings::EventSettings &GetSBDEnqueuePacketEvent() const { return sbdEnqueuePacketEvent; }
  void SetSBDEnqueuePacketEvent(const Tidings::EventSettings &value) {
    sbdEnqueuePacketEvent = value;
  }
  const Tidings::EventSettings &GetSBDStatisticsEvent() const { return sbdStatisticsEvent; }
  void SetSBDStatisticsEvent(const Tidings::EventSettings &value) { sbdStatisticsEvent = value; }
  const Tidings::EventSettings &GetSBDTransmitDispositionEvent() const {
    return sbdTransmitDispositionEvent;
  }
  void SetSBDTransmitDispositionEvent(const Tidings::EventSettings &value) {
    sbdTransmitDispositionEvent = value;
  }
  int GetSBDBufferSize() const { return sbdBufferSize; }
  void SetSBDBufferSize(int value) { sbdBufferSize = value; }

  void Save(const std::string &path, bool withMD5) const;
  void Load(const std::string &path, bool checkMD5);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    archive &make_nvp("host", host);
    archive &make_nvp("hostPort", hostPort);
    archive &make_nvp("commsTaskID", commsTaskID);
    archive &make_nvp("sleepTime", sleepTime);
    archive &make_nvp("retries", retries);
    archive &make_nvp("retryRate", retryRate);
    archive &make_nvp("timeoutSeconds", timeoutSeconds);
    archive &make_nvp("messageManagerSettings", messageManagerSettings);
    archive &make_nvp("sbdReceivedPacketEvent", sbdReceivedPacketEvent);
    archive &make_nvp("sbdEnqueuePacketEvent", sbdEnqueuePacketEvent);
    archive &make_nvp("sbdStatisticsEvent", sbdStatisticsEvent);
    archive &make_nvp("sbdTransmitDispositionEvent", sbdTransmitDispositionEvent);
    archive &make_nvp("sbdBufferSize", sbdBufferSize);
  }

  // The satellite framing is chosen by this name.
  std::string host = "PelmIridium";
  int hostPort = 643;
  int commsTaskID = 0;
  int sleepTime = 120;
  int retries = 10;
  int retryRate = 15;
  int timeoutSeconds = 5;
  SLMessageManagerSettings messageManagerSettings;
  Tidings::EventSettings sbdReceivedPacketEvent;
  Tidings::EventSettings sbdEnqueuePacketEvent;
  Tidings::EventSettings sbdStatisticsEvent;
  Tidings::EventSettings sbdTransmitDispositionEvent;
  // The queue program's limit for one mobile-originated message.
  int sbdBufferSize = 340;
};

} // namespace Shorecomm
} // namespace Brinewright
