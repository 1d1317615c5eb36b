/*
 * Holds the registry program's settings with their defaults and maps them to named XML elements. A
 * single template serves reading and writing, so both directions visit the same elements in the
 * same order. The board number takes a detour through a wider integer, which is checked before it
 * is stored.
 */
#pragma once

#include "TarvoFramework/StdOutLoggerSettings.h"
#include "Tidings/EventTransceiverSettings.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <stdexcept>
#include <string>

// The registry program's settings, kept in "Registrar-config.xml".
struct RegistrarSettings {
  std::string serverName = "Registrar";
  std::string serverKind;
  Brinewright::TarvoFramework::StdOutLoggerSettings loggerSettings;
  unsigned char defaultBoardID = 255;
  std::string deviceAddedEventName = "PayloadDeviceAdded";
  std::string deviceChangedEventName = "PayloadDeviceChanged"; // kept in the file, never sent
  std::string deviceRemovedEventName = "PayloadDeviceRemoved";
  std::string commonEventType = "PayloadRegistrationEvent";
  std::string commonEventDomain = "Brinewright-Pelm";
  Brinewright::Tidings::EventTransceiverSettings eventTransceiverSettings;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    // Written as a decimal number, not as a character.
    unsigned int board = defaultBoardID;
    // The XML archive reads elements in this order and checks their names, so moving or renaming a
    // line makes existing files unreadable.
    archive &make_nvp("serverName", serverName);
    archive &make_nvp("serverKind", serverKind);
    archive &make_nvp("loggerSettings", loggerSettings);
    archive &make_nvp("defaultBoardID", board);
    // Checked before the cast, which would turn 256 into 0 unnoticed. It matters only when
    // reading: on writing, board comes from an unsigned char.
    if (board > 255)
      throw std::invalid_argument("RegistrarSettings: defaultBoardID must be 0 to 255");
    defaultBoardID = static_cast<unsigned char>(board);
    archive &make_nvp("deviceAddedEventName", deviceAddedEventName);
    archive &make_nvp("deviceChangedEventName", deviceChangedEventName);
    archive &make_nvp("deviceRemovedEventName", deviceRemovedEventName);
    archive &make_nvp("commonEventType", commonEventType);
    archive &make_nvp("commonEventDomain", commonEventDomain);
    archive &make_nvp("eventTransceiverSettings", eventTransceiverSettings);
  }
};
