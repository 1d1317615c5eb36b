#pragma once

#include "SLMessageManagerSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include <string>

namespace Brinewright {
namespace Shorecomm {

// The settings of one socket channel to the shore server. socketBufferSize,
// commsTaskID, sleepTime and retryRate are kept for the file's sake only.
class SLClientSettings {
public:
  SLClientSettings() = default;

  const std::string &GetHost() const { return host; }
  void SetHost(const std::string &value) { host = value; }
  int GetHostPort() const { return hostPort; }
  void SetHostPort(int value) { hostPort = value; }
  unsigned GetSocketBufferSize() const { return socketBufferSize; }
  void SetSocketBufferSize(unsigned value) { socketBufferSize = value; }
  int GetCommsTaskID() const { return commsTaskID; }
  void SetCommsTaskID(int value) { commsTaskID = value; }
  int GetSleepTime() const { return sleepTime; }
  void SetSleepTime(int value) { sleepTime = value; }
  int GetPingRetries() const { return pingRetries; }
  void SetPingRetries(int value) { pingRetries = value; }
  // Seconds as decimal text, handed to ping unchanged.
  const std::string &GetPingWait() const { return pingWait; }
  void SetPingWait(const std::string &value) { pingWait = value; }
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

  // pingWait read as strtod reads it: 0 for text that holds no number.
  double GetPingWaitSeconds() const;
  // GetPingWaitSeconds in whole milliseconds; 0 for a negative wait.
  unsigned GetPingWaitMsec() const;

  void Save(const std::string &path, bool withMD5) const;
  void Load(const std::string &path, bool checkMD5);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    archive &make_nvp("host", host);
    archive &make_nvp("hostPort", hostPort);
    archive &make_nvp("socketBufferSize", socketBufferSize);
    archive &make_nvp("commsTaskID", commsTaskID);
    archive &make_nvp("sleepTime", sleepTime);
    archive &make_nvp("pingRetries", pingRetries);
    archive &make_nvp("pingWait", pingWait);
    archive &make_nvp("retryRate", retryRate);
    archive &make_nvp("timeoutSeconds", timeoutSeconds);
    archive &make_nvp("messageManagerSettings", messageManagerSettings);
  }

  // An installation names its shore server; the loopback address keeps a
  // default channel from reaching out anywhere.
  std::string host = "127.0.0.1";
  int hostPort = 643;
  unsigned socketBufferSize = 4096;
  int commsTaskID = 0;
  int sleepTime = 120;
  int pingRetries = 3;
  std::string pingWait = "10";
  int retryRate = 15;
  int timeoutSeconds = 5;
  SLMessageManagerSettings messageManagerSettings;
};

} // namespace Shorecomm
} // namespace Brinewright
