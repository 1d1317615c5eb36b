#pragma once

#include "TarvoFramework/serial/SerialListenerSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/serialization/nvp.hpp>

#include <string>

namespace Brinewright {
namespace UmodemLib {

// The micro-modem driver's and packet protocol 2's settings. Nothing is validated: 0 is
// accepted everywhere and its meaning is up to the user (the driver makes one try for 0 tries).
class UmodemSettings {
public:
  UmodemSettings() = default;
  UmodemSettings(const UmodemSettings &) = default;
  UmodemSettings &operator=(const UmodemSettings &) = default;
  virtual ~UmodemSettings() = default;

  unsigned GetAckTimeoutMS() const { return ackTimeoutMS; }
  void SetAckTimeoutMS(unsigned value) { ackTimeoutMS = value; }
  unsigned GetMaxPacketTries() const { return maxPacketTries; }
  void SetMaxPacketTries(unsigned value) { maxPacketTries = value; }
  unsigned GetMaxTries() const { return maxTries; }
  void SetMaxTries(unsigned value) { maxTries = value; }
  const TarvoFramework::SerialPortSettings &GetSerialPortSettings() const {
    return serialPortSettings;
  }
  void SetSerialPortSettings(const TarvoFramework::SerialPortSettings &value) {
    serialPortSettings = value;
  }
  const TarvoFramework::SerialListenerSettings &GetSerialListenerSettings() const {
    return serialListenerSettings;
  }
  void SetSerialListenerSettings(const TarvoFramework::SerialListenerSettings &value) {
    serialListenerSettings = value;
  }
  unsigned GetTimeoutMS() const { return timeoutMS; }
  void SetTimeoutMS(unsigned value) { timeoutMS = value; }
  unsigned GetProtocolLostCommunicationsTimeout() const {
    return protocolLostCommunicationsTimeoutMinutes;
  }
  void SetGetProtocolLostCommunicationsTimeout(unsigned value) {
    protocolLostCommunicationsTimeoutMinutes = value;
  }
  unsigned GetOSGHeatBeatTimeout() const { return osgHeartBeatTimeoutMinutes; }
  void SetOSGHeatBeatTimeout(unsigned value) { osgHeartBeatTimeoutMinutes = value; }
  unsigned GetSendQueueTimeout() const { return sendQueueTimeoutMinutes; }
  void SetSendQueueTimeout(unsigned value) { sendQueueTimeoutMinutes = value; }

  // Writes "<file>.upgraded" beside a file that differs from the current form.
  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("ackTimeoutMS", ackTimeoutMS);
    archive &make_nvp("maxPacketTries", maxPacketTries);
    archive &make_nvp("maxTries", maxTries);
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("serialListenerSettings", serialListenerSettings);
    archive &make_nvp("timeoutMS", timeoutMS);
    archive &make_nvp("protocolLostCommunicationsTimeoutMinutes",
                      protocolLostCommunicationsTimeoutMinutes);
    archive &make_nvp("osgHeartBeatTimeoutMinutes", osgHeartBeatTimeoutMinutes);
    archive &make_nvp("sendQueueTimeoutMinutes", sendQueueTimeoutMinutes);
  }

  unsigned ackTimeoutMS = 2000; // a command's echo
  unsigned maxPacketTries = 3;  // when a caller of the packet operations passes 0
  unsigned maxTries = 3;        // of a command sentence
  TarvoFramework::SerialPortSettings serialPortSettings;
  TarvoFramework::SerialListenerSettings serialListenerSettings;
  unsigned timeoutMS = 5000; // a command's result, counted from the write; a packet scenario
  unsigned protocolLostCommunicationsTimeoutMinutes = 10;
  unsigned osgHeartBeatTimeoutMinutes = 60;
  unsigned sendQueueTimeoutMinutes = 5; // protocol 2's wait for the channel
};

} // namespace UmodemLib
} // namespace Brinewright
