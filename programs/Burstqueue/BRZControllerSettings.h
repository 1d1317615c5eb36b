#pragma once

#include "BRZCommunicatorSettings.h"

#include "TarvoFramework/values/BooleanParser.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Burstqueue {

// The queue controller's behaviour and the session engine's settings.
class BRZControllerSettings {
public:
  BRZControllerSettings() = default;
  BRZControllerSettings(const BRZControllerSettings &) = default;
  BRZControllerSettings &operator=(const BRZControllerSettings &) = default;
  virtual ~BRZControllerSettings() = default;

  bool GetAutoStart() const { return autoStart; }
  void SetAutoStart(bool value) { autoStart = value; }
  bool GetConcatenateSentPackets() const { return concatenateSentPackets; }
  void SetConcatenateSentPackets(bool value) { concatenateSentPackets = value; }
  const BRZCommunicatorSettings &GetCommunicatorSettings() const { return communicatorSettings; }
  void SetCommunicatorSettings(const BRZCommunicatorSettings &value) {
    communicatorSettings = value;
  }

  // With the checksum flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withChecksum) const;
  // With the checksum flag, reads only a file that its "<file>.md5" confirms.
  void Load(const std::string &fileName, bool withChecksum);

private:
  friend class boost::serialization::access;

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    using TarvoFramework::BooleanParser::save_boolean_to_archive;
    save_boolean_to_archive(archive, autoStart, "autoStart");
    save_boolean_to_archive(archive, concatenateSentPackets, "concatenateSentPackets");
    archive << boost::serialization::make_nvp("communicatorSettings", communicatorSettings);
  }
  template <class Archive> void load(Archive &archive, const unsigned int version) {
    using TarvoFramework::BooleanParser::load_boolean_from_archive;
    load_boolean_from_archive(archive, autoStart, "autoStart");
    if (version >= 2)
      load_boolean_from_archive(archive, concatenateSentPackets, "concatenateSentPackets");
    archive >> boost::serialization::make_nvp("communicatorSettings", communicatorSettings);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  bool autoStart = false;              // start the session engine with the controller
  bool concatenateSentPackets = false; // several queued messages in one MO buffer
  BRZCommunicatorSettings communicatorSettings;
};

} // namespace Burstqueue
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Burstqueue::BRZControllerSettings, 2)
