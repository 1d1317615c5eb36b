#pragma once

#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoFramework/logging/StdOutLoggerSettings.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>
#include <string>

namespace Brinewright {
namespace Tidings {

// The common part of the settings of every program built on SensorProgram:
// its naming-service entry, version, logger, the three events every such
// program knows, its event transport and its registry client. A program's own
// settings class holds one beside its controller settings; the program object
// keeps a reference to it, so it must outlive the program.
class SensorProgramSettings {
public:
  class Version {
  public:
    Version() = default;
    Version(int majorVersion, int minorVersion, int subMinorVersion)
        : majorVer(majorVersion), minorVer(minorVersion), subminorVer(subMinorVersion) {}

    bool operator==(const Version &other) const {
      return majorVer == other.majorVer && minorVer == other.minorVer &&
             subminorVer == other.subminorVer;
    }
    bool operator!=(const Version &other) const { return !(*this == other); }

    int GetMajor() const { return majorVer; }
    void SetMajor(int value) { majorVer = value; }
    int GetMinor() const { return minorVer; }
    void SetMinor(int value) { minorVer = value; }
    int GetSubMinor() const { return subminorVer; }
    void SetSubMinor(int value) { subminorVer = value; }

    // "major.minor.subminor" in decimal.
    std::string ToString() const;

    template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
      archive &BOOST_SERIALIZATION_NVP(majorVer);
      archive &BOOST_SERIALIZATION_NVP(minorVer);
      archive &BOOST_SERIALIZATION_NVP(subminorVer);
    }

  private:
    // Named as their elements; "major" and "minor" are C library macros.
    int majorVer = 0;
    int minorVer = 0;
    int subminorVer = 0;
  };

  SensorProgramSettings();
  SensorProgramSettings(const SensorProgramSettings &) = default;
  SensorProgramSettings &operator=(const SensorProgramSettings &) = default;
  ~SensorProgramSettings() = default;

  const std::string &GetServerName() const { return serverName; }
  void SetServerName(const std::string &name) { serverName = name; }
  const std::string &GetServerKind() const { return serverKind; }
  void SetServerKind(const std::string &kind) { serverKind = kind; }
  const Version &GetSoftwareVersion() const { return softwareVersion; }
  void SetSoftwareVersion(const Version &version) { softwareVersion = version; }
  const TarvoFramework::StdOutLoggerSettings &GetLoggerSettings() const { return loggerSettings; }
  void SetLoggerSettings(const TarvoFramework::StdOutLoggerSettings &settings) {
    loggerSettings = settings;
  }
  const EventSettings &GetCommandCompleteEvent() const { return commandCompleteEvent; }
  void SetCommandCompleteEvent(const EventSettings &event) { commandCompleteEvent = event; }
  const EventSettings &GetGPSEvent() const { return gpsEvent; }
  void SetGPSEvent(const EventSettings &event) { gpsEvent = event; }
  const EventSettings &GetShutdownEvent() const { return shutdownEvent; }
  void SetShutdownEvent(const EventSettings &event) { shutdownEvent = event; }
  const EventTransceiverSettings &GetEventTransceiverSettings() const {
    return eventTransceiverSettings;
  }
  // The transceiver of the program reads these settings through this object.
  EventTransceiverSettings &GetEventTransceiverSettings() { return eventTransceiverSettings; }
  void SetEventTransceiverSettings(const EventTransceiverSettings &settings) {
    eventTransceiverSettings = settings;
  }
  const RegistrarClientSettings &GetRegistrarClientSettings() const {
    return registrarClientSettings;
  }
  void SetRegistrarClientSettings(const RegistrarClientSettings &settings) {
    registrarClientSettings = settings;
  }

  // Writes the settings file; with withMD5 also its "<path>.md5" digest
  // (std::runtime_error when that cannot be written).
  void Save(const std::string &path, bool withMD5) const;
  // With checkMD5, a file that fails its digest check raises
  // std::runtime_error and nothing is loaded. An empty file first receives the
  // defaults; a file that differs from the current rendering gets that
  // rendering beside it as "<path>.upgraded". A file that cannot be read
  // leaves these settings as they were.
  void Load(const std::string &path, bool checkMD5);

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    archive &BOOST_SERIALIZATION_NVP(serverName);
    archive &BOOST_SERIALIZATION_NVP(serverKind);
    archive &BOOST_SERIALIZATION_NVP(softwareVersion);
    archive &BOOST_SERIALIZATION_NVP(loggerSettings);
    archive &BOOST_SERIALIZATION_NVP(commandCompleteEvent);
    archive &BOOST_SERIALIZATION_NVP(gpsEvent);
    archive &BOOST_SERIALIZATION_NVP(shutdownEvent);
    archive &BOOST_SERIALIZATION_NVP(eventTransceiverSettings);
    archive &BOOST_SERIALIZATION_NVP(registrarClientSettings);
  }

private:
  // The program's naming-service entry {serverName, serverKind}; each
  // program's settings constructor sets its own name.
  std::string serverName = "serverName";
  std::string serverKind;
  Version softwareVersion;
  TarvoFramework::StdOutLoggerSettings loggerSettings;
  // Published when an asynchronous command completes.
  EventSettings commandCompleteEvent;
  // Listened to; an empty event name switches GPS handling off.
  EventSettings gpsEvent;
  // Stops the program; an empty event name switches it off.
  EventSettings shutdownEvent;
  EventTransceiverSettings eventTransceiverSettings;
  RegistrarClientSettings registrarClientSettings;
};

} // namespace Tidings
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Tidings::SensorProgramSettings, 1)
BOOST_CLASS_VERSION(Brinewright::Tidings::SensorProgramSettings::Version, 1)
