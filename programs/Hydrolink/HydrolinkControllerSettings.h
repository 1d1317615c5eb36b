/*
 * Holds one value object that doubles as the layout of an XML settings file: accessors wrap plain
 * fields, and a private Boost serialization template names each field as an element. The same
 * template runs for loading and saving, so both directions share one order and one set of names. A
 * fresh object already carries defaults from the initialisers and the constructor; loading then
 * overwrites the fields that the file's version holds. The class version declared at the end tells
 * old layouts from the current one.
 */
#pragma once

#include "TarvoFramework/serial/SerialListenerSettings.h"
#include "Tidings/events/EventSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Hydrolink {

// What the modem controller needs from the settings file: power verbs, the pseudo-terminal
// link, both listeners, the link state machine's times and tries, the range event and the
// privilege levels. Read once at start; the controller never changes it.
class HydrolinkControllerSettings {
public:
  // Needed only for the range event, whose default names are constructor arguments; the other
  // fields start from the initialisers below or from their own default constructors.
  HydrolinkControllerSettings();

  // Text and nested settings are handed out by reference to the field itself: a caller that keeps
  // the reference sees a later Set or Load and must not outlive this object. Numbers and flags
  // come back as copies.
  const std::string &GetDefaultConnectAddress() const { return defaultConnectAddress; }
  void SetDefaultConnectAddress(const std::string &value) { defaultConnectAddress = value; }
  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  const std::string &GetSymLinkName() const { return symlinkName; }
  void SetSymLinkName(const std::string &value) { symlinkName = value; }
  const TarvoFramework::SerialListenerSettings &GetModemSerialListenerSettings() const {
    return modemSerialListenerSettings;
  }
  void SetModemSerialListenerSettings(const TarvoFramework::SerialListenerSettings &value) {
    modemSerialListenerSettings = value;
  }
  const TarvoFramework::SerialListenerSettings &GetPseudoPortSerialListenerSettings() const {
    return pseudoPortSerialListenerSettings;
  }
  void SetPseudoPortSerialListenerSettings(const TarvoFramework::SerialListenerSettings &value) {
    pseudoPortSerialListenerSettings = value;
  }
  uint32_t GetPowerOffTimeoutMS() const { return powerOffTimeoutMS; }
  void SetPowerOffTimeoutMS(uint32_t value) { powerOffTimeoutMS = value; }
  uint32_t GetPowerOnTimeoutMS() const { return powerOnTimeoutMS; }
  void SetPowerOnTimeoutMS(uint32_t value) { powerOnTimeoutMS = value; }
  uint32_t GetCommandTimeoutMS() const { return commandTimeoutMS; }
  void SetCommandTimeoutMS(uint32_t value) { commandTimeoutMS = value; }
  uint32_t GetPlusTimeGapMS() const { return plusTimeGapMS; }
  void SetPlusTimeGapMS(uint32_t value) { plusTimeGapMS = value; }
  uint32_t GetDataModeTimeoutMS() const { return dataModeTimeoutMS; }
  void SetDataModeTimeoutMS(uint32_t value) { dataModeTimeoutMS = value; }
  uint32_t GetIntervalTimeoutMS() const { return intervalTimeoutMS; }
  void SetIntervalTimeoutMS(uint32_t value) { intervalTimeoutMS = value; }
  uint32_t GetMaxNumSavedLines() const { return maxNumSavedLines; }
  void SetMaxNumSavedLines(uint32_t value) { maxNumSavedLines = value; }
  const Tidings::EventSettings &GetRangeTelemetryEventSettings() const { return rangeTelemEvent; }
  void SetRangeTelemetryEventSettings(const Tidings::EventSettings &value) {
    rangeTelemEvent = value;
  }
  bool GetRetryNoResponse() const { return retryNoResponse; }
  void SetRetryNoResponse(bool value) { retryNoResponse = value; }
  uint32_t GetMaxTries() const { return maxTries; }
  void SetMaxTries(uint32_t value) { maxTries = value; }
  uint32_t GetStartingPrivilege() const { return startingPrivilege; }
  void SetStartingPrivilege(uint32_t value) { startingPrivilege = value; }
  uint32_t GetDefaultPrivilege() const { return defaultPrivilege; }
  void SetDefaultPrivilege(uint32_t value) { defaultPrivilege = value; }
  uint32_t GetEveryMinutePrivilege() const { return everyMinutePrivilege; }
  void SetEveryMinutePrivilege(uint32_t value) { everyMinutePrivilege = value; }

  // The whole content of a settings file; an empty file is first filled with the defaults.
  void Load(const std::string &fileName);
  // Writes the declared class version whatever version was loaded: a version 1 file loaded and
  // saved again comes out as version 2, with the three privilege elements added.
  void Save(const std::string &fileName) const;

private:
  friend class boost::serialization::access;

  // The & operator writes on a saving archive and reads on a loading one. XML archives take the
  // elements in sequence and check their tags, so moving or renaming a line breaks the reading of
  // existing files. When loading, version is the one stored in the file; when saving, it is the
  // declared class version. A new field belongs at the end, behind a test for a higher version,
  // with the declared number raised to match.
  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive &make_nvp("defaultConnectAddress", defaultConnectAddress);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("symlinkName", symlinkName);
    archive &make_nvp("modemSerialListenerSettings", modemSerialListenerSettings);
    archive &make_nvp("pseudoPortSerialListenerSettings", pseudoPortSerialListenerSettings);
    archive &make_nvp("powerOffTimeoutMS", powerOffTimeoutMS);
    archive &make_nvp("powerOnTimeoutMS", powerOnTimeoutMS);
    archive &make_nvp("commandTimeoutMS", commandTimeoutMS);
    archive &make_nvp("plusTimeGapMS", plusTimeGapMS);
    archive &make_nvp("dataModeTimeoutMS", dataModeTimeoutMS);
    archive &make_nvp("intervalTimeoutMS", intervalTimeoutMS);
    archive &make_nvp("maxNumSavedLines", maxNumSavedLines);
    archive &make_nvp("rangeTelemEvent", rangeTelemEvent);
    archive &make_nvp("retryNoResponse", retryNoResponse);
    archive &make_nvp("maxTries", maxTries);
    // The privilege levels came with version 2: older files keep the defaults.
    if (version >= 2) {
      // With a version 1 file these lines are skipped and the fields keep what the object held
      // before: 0, 0 and 1000 in a fresh one, but earlier values if it was already changed or
      // loaded.
      archive &make_nvp("startingPrivilege", startingPrivilege);
      archive &make_nvp("defaultPrivilege", defaultPrivilege);
      archive &make_nvp("everyMinutePrivilege", everyMinutePrivilege);
    }
  }

  std::string defaultConnectAddress = "connect-address"; // kept; nothing reads it
  std::string powerOnVerb = "echo 'Power On Verb'";      // empty: no power switching
  std::string powerOffVerb = "echo 'Power Off Verb'";    // empty: no power switching
  std::string symlinkName = "thelink";
  TarvoFramework::SerialListenerSettings modemSerialListenerSettings;
  TarvoFramework::SerialListenerSettings pseudoPortSerialListenerSettings;
  uint32_t powerOffTimeoutMS = 15000; // the modem's supply drains
  uint32_t powerOnTimeoutMS = 45000;  // the modem's start-up
  uint32_t commandTimeoutMS = 10000;  // a remote command crosses the water twice
  uint32_t plusTimeGapMS = 1000;      // silence the modem needs around "+++"
  uint32_t dataModeTimeoutMS = 0;     // kept; nothing uses it
  uint32_t intervalTimeoutMS = 5000;
  uint32_t maxNumSavedLines = 20;
  Tidings::EventSettings rangeTelemEvent;
  bool retryNoResponse = true; // kept; nothing uses it
  uint32_t maxTries = 3;
  uint32_t startingPrivilege = 0;
  uint32_t defaultPrivilege = 0;
  uint32_t everyMinutePrivilege = 1000; // above any threshold an operator sets
};

} // namespace Hydrolink
} // namespace Brinewright

// Must stand at global scope, since the macro specialises a template in Boost's own namespace.
// Without it the class would count as version 0, so the test for version 2 would fail on saving
// too and the privilege levels would be left out of the file.
BOOST_CLASS_VERSION(Brinewright::Hydrolink::HydrolinkControllerSettings, 2)
