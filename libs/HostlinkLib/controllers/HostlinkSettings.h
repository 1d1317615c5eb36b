#pragma once

#include "HostlinkLib/controllers/HostlinkController_Config.h"
#include "HostlinkLib/controllers/Vx9NetInterfaceSettings.h"
#include "HostlinkLib/store/StorageController.h"

#include "TarvoFramework/logging/StdOutLoggerSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/values/BooleanParser.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <iosfwd>
#include <string>

namespace Brinewright::Hostlink {

// The board-link program's whole configuration, "Hostlink-config.xml": its logger, which
// program object it builds (vx9Enabled: the vehicle network service, else the serial board
// link), the settings of either, the file store, the controller settings, and the name its
// servant is advertised under. Loaded once at start-up and never saved by the program.
class HostlinkSettings {
public:
  static constexpr const char *fileName = "Hostlink-config.xml";

  HostlinkSettings();
  virtual ~HostlinkSettings() = default;

  bool operator==(const HostlinkSettings &other) const;
  bool operator!=(const HostlinkSettings &other) const { return !(*this == other); }

  // An empty file is first filled with the defaults; a file that differs from the current
  // form gets "<file>.upgraded" beside it. Every failure is thrown.
  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

  const TarvoFramework::StdOutLoggerSettings &GetLoggerSettings() const { return loggerSettings; }
  void SetLoggerSettings(const TarvoFramework::StdOutLoggerSettings &value) {
    loggerSettings = value;
  }
  bool GetVx9Enabled() const { return vx9Enabled; }
  void SetVx9Enabled(bool value) { vx9Enabled = value; }
  const TarvoFramework::SerialPortSettings &GetPortSettings() const { return serialPortSettings; }
  void SetPortSettings(const TarvoFramework::SerialPortSettings &value) {
    serialPortSettings = value;
  }
  const Vx9NetInterfaceSettings &GetVx9NetInterfaceSettings() const {
    return vx9NetInterfaceSettings;
  }
  void SetVx9NetInterfaceSettings(const Vx9NetInterfaceSettings &value) {
    vx9NetInterfaceSettings = value;
  }
  const StorageController::Config &GetSCSettings() const { return scSettings; }
  void SetSCSettings(const StorageController::Config &value) { scSettings = value; }
  const HostlinkController_Config &GetControllerSettings() const { return hcSettings; }
  void SetControllerSettings(const HostlinkController_Config &value) { hcSettings = value; }
  const std::string &GetServerName() const { return serverName; }
  void SetServerName(const std::string &value) { serverName = value; }
  const std::string &GetServerKind() const { return serverKind; }
  void SetServerKind(const std::string &value) { serverKind = value; }

private:
  friend class boost::serialization::access;
  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    using boost::serialization::make_nvp;
    archive << make_nvp("loggerSettings", loggerSettings);
    TarvoFramework::BooleanParser::save_boolean_to_archive(archive, vx9Enabled, "vx9Enabled");
    archive << make_nvp("serialPortSettings", serialPortSettings);
    archive << make_nvp("vx9NetInterfaceSettings", vx9NetInterfaceSettings);
    archive << make_nvp("scSettings", scSettings);
    archive << make_nvp("hcSettings", hcSettings);
    archive << make_nvp("serverName", serverName);
    archive << make_nvp("serverKind", serverKind);
  }
  // Version 1 had neither vx9Enabled nor the network settings.
  template <class Archive> void load(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    RefuseNewerVersion<HostlinkSettings>(version, 2);
    vx9Enabled = false;
    vx9NetInterfaceSettings = Vx9NetInterfaceSettings();
    archive >> make_nvp("loggerSettings", loggerSettings);
    if (version >= 2)
      TarvoFramework::BooleanParser::load_boolean_from_archive(archive, vx9Enabled, "vx9Enabled");
    archive >> make_nvp("serialPortSettings", serialPortSettings);
    if (version >= 2)
      archive >> make_nvp("vx9NetInterfaceSettings", vx9NetInterfaceSettings);
    archive >> make_nvp("scSettings", scSettings);
    archive >> make_nvp("hcSettings", hcSettings);
    archive >> make_nvp("serverName", serverName);
    archive >> make_nvp("serverKind", serverKind);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  TarvoFramework::StdOutLoggerSettings loggerSettings;
  bool vx9Enabled = false;
  TarvoFramework::SerialPortSettings serialPortSettings;
  Vx9NetInterfaceSettings vx9NetInterfaceSettings;
  StorageController::Config scSettings;
  HostlinkController_Config hcSettings;
  std::string serverName = "Hostlink";
  std::string serverKind;
};

// One line: vx9Enabled, the port, network, store and controller settings, the server name and
// kind (the logger settings are left out).
std::ostream &operator<<(std::ostream &stream, const HostlinkSettings &settings);

} // namespace Brinewright::Hostlink

BOOST_CLASS_VERSION(Brinewright::Hostlink::HostlinkSettings, 2)
