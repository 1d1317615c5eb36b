#pragma once

#include "TarvoFramework/logging/StdOutLoggerSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <stdexcept>
#include <string>

// The registry program's settings, kept in "Registrar-config.xml".
class RegistrarSettings {
public:
  RegistrarSettings() = default;
  RegistrarSettings(const RegistrarSettings &) = default;
  RegistrarSettings &operator=(const RegistrarSettings &) = default;

  bool operator==(const RegistrarSettings &other) const;
  bool operator!=(const RegistrarSettings &other) const { return !(*this == other); }

  const std::string &GetServerName() const { return serverName; }
  void SetServerName(const std::string &name) { serverName = name; }
  const std::string &GetServerKind() const { return serverKind; }
  void SetServerKind(const std::string &kind) { serverKind = kind; }
  const Brinewright::TarvoFramework::StdOutLoggerSettings &GetLoggerSettings() const {
    return loggerSettings;
  }
  void SetLoggerSettings(const Brinewright::TarvoFramework::StdOutLoggerSettings &settings) {
    loggerSettings = settings;
  }
  unsigned char GetDefaultBoardID() const { return defaultBoardID; }
  void SetDefaultBoardID(unsigned char boardID) { defaultBoardID = boardID; }
  const std::string &GetDeviceAddedEventName() const { return deviceAddedEventName; }
  void SetDeviceAddedEventName(const std::string &name) { deviceAddedEventName = name; }
  const std::string &GetDeviceChangedEventName() const { return deviceChangedEventName; }
  void SetDeviceChangedEventName(const std::string &name) { deviceChangedEventName = name; }
  const std::string &GetDeviceRemovedEventName() const { return deviceRemovedEventName; }
  void SetDeviceRemovedEventName(const std::string &name) { deviceRemovedEventName = name; }
  const std::string &GetCommonEventType() const { return commonEventType; }
  void SetCommonEventType(const std::string &type) { commonEventType = type; }
  const std::string &GetCommonEventDomain() const { return commonEventDomain; }
  void SetCommonEventDomain(const std::string &domain) { commonEventDomain = domain; }
  const Brinewright::Tidings::EventTransceiverSettings &GetEventTransceiverSettings() const {
    return eventTransceiverSettings;
  }
  void SetEventTransceiverSettings(const Brinewright::Tidings::EventTransceiverSettings &settings) {
    eventTransceiverSettings = settings;
  }

  // Reads the file; an empty file is first given the defaults. A file that
  // cannot be read leaves these settings as they were.
  void Load(const std::string &fileName);
  // Replaces the file's content with these settings.
  void Save(const std::string &fileName) const;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    // Written as a decimal number, not as a character.
    unsigned int board = defaultBoardID;
    archive &make_nvp("serverName", serverName);
    archive &make_nvp("serverKind", serverKind);
    archive &make_nvp("loggerSettings", loggerSettings);
    archive &make_nvp("defaultBoardID", board);
    if (board > 255)
      throw std::invalid_argument("RegistrarSettings: defaultBoardID " + std::to_string(board) +
                                  " is not a board address (0 to 255)");
    defaultBoardID = static_cast<unsigned char>(board);
    archive &make_nvp("deviceAddedEventName", deviceAddedEventName);
    archive &make_nvp("deviceChangedEventName", deviceChangedEventName);
    archive &make_nvp("deviceRemovedEventName", deviceRemovedEventName);
    archive &make_nvp("commonEventType", commonEventType);
    archive &make_nvp("commonEventDomain", commonEventDomain);
    archive &make_nvp("eventTransceiverSettings", eventTransceiverSettings);
  }

private:
  // Name and kind under which the servant is advertised in the naming service.
  std::string serverName = "Registrar";
  std::string serverKind;
  Brinewright::TarvoFramework::StdOutLoggerSettings loggerSettings;
  // The board that stands for "this payload computer" to registering programs.
  unsigned char defaultBoardID = 255;
  std::string deviceAddedEventName = "PayloadDeviceAdded";
  // Kept in the file for the programs that read it; never sent.
  std::string deviceChangedEventName = "PayloadDeviceChanged";
  std::string deviceRemovedEventName = "PayloadDeviceRemoved";
  std::string commonEventType = "PayloadRegistrationEvent";
  std::string commonEventDomain = "Brinewright-Pelm";
  // Where the event manager is found.
  Brinewright::Tidings::EventTransceiverSettings eventTransceiverSettings;
};
