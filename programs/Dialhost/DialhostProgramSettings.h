#pragma once

#include "DialhostLib/SCPExecutorSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <string>

// The dial-up call-in program's settings file "Dialhost-config.xml". The element order is
// the file format.
class DialhostProgramSettings {
public:
  DialhostProgramSettings();

  const std::string &GetServerName() const { return serverName; }
  void SetServerName(const std::string &value) { serverName = value; }
  // Carried in the file; the program advertises itself without a kind.
  const std::string &GetServerKind() const { return serverKind; }
  void SetServerKind(const std::string &value) { serverKind = value; }
  bool GetWaitForValidGPS() const { return waitForValidGPS; }
  void SetWaitForValidGPS(bool value) { waitForValidGPS = value; }
  const Brinewright::Tidings::EventSettings &GPSEventSettings() const { return gpsEventSettings; }
  void GPSEventSettings(const Brinewright::Tidings::EventSettings &value) {
    gpsEventSettings = value;
  }
  const Brinewright::Tidings::EventSettings &NewFileAvailableEventSettings() const {
    return newFileAvailableEvent;
  }
  void NewFileAvailableEventSettings(const Brinewright::Tidings::EventSettings &value) {
    newFileAvailableEvent = value;
  }
  const std::string &NewFileStorageRoot() const { return newFileStorageRoot; }
  void NewFileStorageRoot(const std::string &value) { newFileStorageRoot = value; }
  bool UseOriginalFilename() const { return useOriginalFilename; }
  void UseOriginalFilename(bool value) { useOriginalFilename = value; }
  // Not const: the program's event transceiver works on these settings.
  Brinewright::Tidings::EventTransceiverSettings &GetEventTransceiverSettings() {
    return eventTransceiverSettings;
  }
  const Brinewright::Tidings::EventTransceiverSettings &GetEventTransceiverSettings() const {
    return eventTransceiverSettings;
  }
  void SetEventTransceiverSettings(const Brinewright::Tidings::EventTransceiverSettings &value) {
    eventTransceiverSettings = value;
  }
  const Brinewright::DialhostLib::SCPExecutorSettings &GetSCPExecutorSettings() const {
    return scpExecutorSettings;
  }
  void SetSCPExecutorSettings(const Brinewright::DialhostLib::SCPExecutorSettings &value) {
    scpExecutorSettings = value;
  }
  const Brinewright::Tidings::RegistrarClientSettings &GetRegClientSettings() const {
    return regClientSettings;
  }
  void SetRegClientSettings(const Brinewright::Tidings::RegistrarClientSettings &value) {
    regClientSettings = value;
  }

  // std::invalid_argument naming the file and the system's reason when it cannot be
  // read; an empty file is filled with the defaults first.
  void Load(const std::string &fileName);
  // Replaces the file as a whole, so a failure leaves the old one.
  void Save(const std::string &fileName) const;

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    archive &make_nvp("serverName", serverName);
    archive &make_nvp("serverKind", serverKind);
    archive &make_nvp("waitForValidGPS", waitForValidGPS);
    archive &make_nvp("gpsEventSettings", gpsEventSettings);
    archive &make_nvp("newFileAvailableEvent", newFileAvailableEvent);
    archive &make_nvp("newFileStorageRoot", newFileStorageRoot);
    archive &make_nvp("useOriginalFilename", useOriginalFilename);
    archive &make_nvp("eventTransceiverSettings", eventTransceiverSettings);
    archive &make_nvp("scpExecutorSettings", scpExecutorSettings);
    archive &make_nvp("regClientSettings", regClientSettings);
  }

  std::string serverName = "Dialhost";
  std::string serverKind;
  bool waitForValidGPS = true;
  Brinewright::Tidings::EventSettings gpsEventSettings{"GPSSample", "GPSSample",
                                                       "Brinewright-Pelm"};
  Brinewright::Tidings::EventSettings newFileAvailableEvent;
  std::string newFileStorageRoot;
  bool useOriginalFilename = false;
  Brinewright::Tidings::EventTransceiverSettings eventTransceiverSettings;
  Brinewright::DialhostLib::SCPExecutorSettings scpExecutorSettings;
  Brinewright::Tidings::RegistrarClientSettings regClientSettings;
};
