#pragma once

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <atomic>
#include <string>
#include <utility>

namespace Brinewright::Hostlink {

// The settings of one channel to a shore server, shared by the shore-communications
// program's satellite channel and the relay program's channels: the server, the channel's
// task byte, the session timing and the settings of the channel's message manager. Commands
// change the numbers while sessions read them: each is one atomic word, read whole at each
// use. Each program's settings class derives from it and serializes these elements in its
// own file (SerializeElements, no wrapping element).
template <class MessageManagerSettings> class ShoreChannelSettings {
public:
  explicit ShoreChannelSettings(std::string host) : host(std::move(host)) {}
  ShoreChannelSettings(const ShoreChannelSettings &other) { *this = other; }
  ShoreChannelSettings &operator=(const ShoreChannelSettings &other) {
    host = other.host;
    hostPort = other.hostPort.load();
    commsTaskID = other.commsTaskID.load();
    sleepTime = other.sleepTime.load();
    retries = other.retries.load();
    retryRate = other.retryRate.load();
    timeoutSeconds = other.timeoutSeconds.load();
    messageManagerSettings = other.messageManagerSettings;
    return *this;
  }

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
  MessageManagerSettings &GetMessageManagerSettings() { return messageManagerSettings; }
  const MessageManagerSettings &GetMessageManagerSettings() const { return messageManagerSettings; }
  void SetMessageManagerSettings(const MessageManagerSettings &value) {
    messageManagerSettings = value;
  }

protected:
  ~ShoreChannelSettings() = default;

  template <class Archive> void SerializeElements(Archive &archive) {
    using boost::serialization::make_nvp;
    // Through plain copies, written back only when loading: a save must not undo a command's
    // change made meanwhile.
    int values[] = {hostPort, commsTaskID, sleepTime, retries, retryRate, timeoutSeconds};
    archive &make_nvp("host", host);
    archive &make_nvp("hostPort", values[0]);
    archive &make_nvp("commsTaskID", values[1]);
    archive &make_nvp("sleepTime", values[2]);
    archive &make_nvp("retries", values[3]);
    archive &make_nvp("retryRate", values[4]);
    archive &make_nvp("timeoutSeconds", values[5]);
    archive &make_nvp("messageManagerSettings", messageManagerSettings);
    if constexpr (Archive::is_loading::value) {
      hostPort = values[0];
      commsTaskID = values[1];
      sleepTime = values[2];
      retries = values[3];
      retryRate = values[4];
      timeoutSeconds = values[5];
    }
  }

private:
  std::string host; // the shore server; resolved at every transaction
  std::atomic<int> hostPort{643};
  std::atomic<int> commsTaskID{0};
  std::atomic<int> sleepTime{120};    // seconds from the last transaction to the next status
  std::atomic<int> retries{10};       // connection attempts in one session
  std::atomic<int> retryRate{15};     // seconds between attempts and kept transactions
  std::atomic<int> timeoutSeconds{5}; // every transaction lasts this long
  MessageManagerSettings messageManagerSettings;
};

} // namespace Brinewright::Hostlink
