#pragma once

#include "SoftrelayMessageManagerSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <atomic>
#include <string>

namespace Brinewright {
namespace Softrelay {

// One relay channel's settings: the shore server, the controller's task byte, the session
// timing and its message manager's settings. Commands change the numbers while sessions read
// them: each is one atomic word, read whole at each use.
class SoftrelayControllerSettings {
public:
  SoftrelayControllerSettings() = default;
  SoftrelayControllerSettings(const SoftrelayControllerSettings &other) { *this = other; }
  SoftrelayControllerSettings &operator=(const SoftrelayControllerSettings &other);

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
  SoftrelayMessageManagerSettings &GetMessageManagerSettings() { return messageManagerSettings; }
  const SoftrelayMessageManagerSettings &GetMessageManagerSettings() const {
    return messageManagerSettings;
  }
  void SetMessageManagerSettings(const SoftrelayMessageManagerSettings &value) {
    messageManagerSettings = value;
  }

  void Save(const std::string &fileName) const;
  // Leaves "<file>.upgraded" beside a file that differs from its rendering.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;
  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    using boost::serialization::make_nvp;
    int values[] = {hostPort, commsTaskID, sleepTime, retries, retryRate, timeoutSeconds};
    archive << make_nvp("host", host);
    archive << make_nvp("hostPort", values[0]);
    archive << make_nvp("commsTaskID", values[1]);
    archive << make_nvp("sleepTime", values[2]);
    archive << make_nvp("retries", values[3]);
    archive << make_nvp("retryRate", values[4]);
    archive << make_nvp("timeoutSeconds", values[5]);
    archive << make_nvp("messageManagerSettings", messageManagerSettings);
  }
  template <class Archive> void load(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    int values[6] = {};
    archive >> make_nvp("host", host);
    archive >> make_nvp("hostPort", values[0]);
    archive >> make_nvp("commsTaskID", values[1]);
    archive >> make_nvp("sleepTime", values[2]);
    archive >> make_nvp("retries", values[3]);
    archive >> make_nvp("retryRate", values[4]);
    archive >> make_nvp("timeoutSeconds", values[5]);
    archive >> make_nvp("messageManagerSettings", messageManagerSettings);
    hostPort = values[0];
    commsTaskID = values[1];
    sleepTime = values[2];
    retries = values[3];
    retryRate = values[4];
    timeoutSeconds = values[5];
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  std::string host = "localhost"; // the shore server; resolved at every transaction
  std::atomic<int> hostPort{643};
  std::atomic<int> commsTaskID{0};
  std::atomic<int> sleepTime{120};    // seconds from the last transaction to the next status
  std::atomic<int> retries{10};       // connection attempts in one session
  std::atomic<int> retryRate{15};     // seconds between attempts and kept transactions
  std::atomic<int> timeoutSeconds{5}; // every transaction lasts this long
  SoftrelayMessageManagerSettings messageManagerSettings;
};

} // namespace Softrelay
} // namespace Brinewright
