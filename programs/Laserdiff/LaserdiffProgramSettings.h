#pragma once

#include "LaserdiffControllerSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/server/ProgramSettingsBase.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Laserdiff {

// The program's settings file "Laserdiff-config.xml": the server and its
// registration, the controller, the summary-data event and the event on
// which the board link takes messages for the command-and-control board.
class LaserdiffProgramSettings : public Tidings::ProgramSettingsBase<LaserdiffControllerSettings> {
public:
  LaserdiffProgramSettings();

  const Tidings::EventSettings &GetSummaryDataEventSettings() const {
    return summaryDataEventSettings;
  }
  void SetSummaryDataSettings(const Tidings::EventSettings &value) {
    summaryDataEventSettings = value;
  }
  // The placeholder "event-name" by default: an installation names the
  // board link's event here, or the power messages reach nobody.
  const Tidings::EventSettings &GetFCCIncomingMessageEvent() const {
    return FCCIncomingMessageEvent;
  }
  void SetFCCIncomingMessageEventSettings(const Tidings::EventSettings &value) {
    FCCIncomingMessageEvent = value;
  }

  // With the digest flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // With the digest flag, a file whose "<file>.md5" does not match is not
  // read and the values stay as they were. Leaves
  // "<file>.upgraded" beside a file of an older form.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
    // Version 1 had no event settings: the defaults stand.
    if (version >= 2) {
      archive &make_nvp("summaryDataEventSettings", summaryDataEventSettings);
      archive &make_nvp("FCCIncomingMessageEvent", FCCIncomingMessageEvent);
    }
  }

  Tidings::EventSettings summaryDataEventSettings;
  Tidings::EventSettings FCCIncomingMessageEvent;
};

} // namespace Laserdiff
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Laserdiff::LaserdiffProgramSettings, 2)
