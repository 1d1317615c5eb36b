#pragma once

#include "TarvoFramework/serial/SerialListenerSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/values/BooleanParser.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace DialhostLib {

// How the SBD modem is reached and how long its exchanges may take. A program
// embeds it in its own settings; the modem reads it at each use.
class SBDModemSettings {
public:
  SBDModemSettings();
  SBDModemSettings(const SBDModemSettings &) = default;
  SBDModemSettings &operator=(const SBDModemSettings &) = default;
  virtual ~SBDModemSettings() = default;

  std::uint32_t GetAckTimeoutMS() const { return ackTimeoutMS; }
  void SetAckTimeoutMS(std::uint32_t value) { ackTimeoutMS = value; }
  bool GetDebugShowSerialReceive() const { return debugShowSerialReceive; }
  void SetDebugShowSerialReceive(bool value) { debugShowSerialReceive = value; }
  std::uint32_t GetLongTransactionTimeoutMS() const { return longTransactionTimeoutMS; }
  void SetLongTransactionTimeoutMS(std::uint32_t value) { longTransactionTimeoutMS = value; }
  std::uint32_t GetShortTransactionTimeoutMS() const { return shortTransactionTimeoutMS; }
  void SetShortTransactionTimeoutMS(std::uint32_t value) { shortTransactionTimeoutMS = value; }
  std::uint32_t GetMaxTries() const { return maxTries; }
  void SetMaxTries(std::uint32_t value) { maxTries = value; }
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

  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

private:
  friend class boost::serialization::access;

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    using boost::serialization::make_nvp;
    archive << make_nvp("ackTimeoutMS", ackTimeoutMS);
    TarvoFramework::BooleanParser::save_boolean_to_archive(archive, debugShowSerialReceive,
                                                           "debugShowSerialReceive");
    archive << make_nvp("longTransactionTimeoutMS", longTransactionTimeoutMS);
    archive << make_nvp("shortTransactionTimeoutMS", shortTransactionTimeoutMS);
    archive << make_nvp("maxTries", maxTries);
    archive << make_nvp("serialPortSettings", serialPortSettings);
    archive << make_nvp("serialListenerSettings", serialListenerSettings);
  }
  template <class Archive> void load(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive >> make_nvp("ackTimeoutMS", ackTimeoutMS);
    // Files of the first version lack it and keep the default.
    if (version > 1)
      TarvoFramework::BooleanParser::load_boolean_from_archive(archive, debugShowSerialReceive,
                                                               "debugShowSerialReceive");
    archive >> make_nvp("longTransactionTimeoutMS", longTransactionTimeoutMS);
    archive >> make_nvp("shortTransactionTimeoutMS", shortTransactionTimeoutMS);
    archive >> make_nvp("maxTries", maxTries);
    archive >> make_nvp("serialPortSettings", serialPortSettings);
    archive >> make_nvp("serialListenerSettings", serialListenerSettings);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  std::uint32_t ackTimeoutMS = 1000;              // quick replies
  bool debugShowSerialReceive = true;             // every received block in hexadecimal
  std::uint32_t longTransactionTimeoutMS = 63000; // waits on the satellite network
  std::uint32_t shortTransactionTimeoutMS = 15000;
  std::uint32_t maxTries = 3; // attempts per exchange
  TarvoFramework::SerialPortSettings serialPortSettings;
  TarvoFramework::SerialListenerSettings serialListenerSettings;
};

} // namespace DialhostLib
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::DialhostLib::SBDModemSettings, 2)
