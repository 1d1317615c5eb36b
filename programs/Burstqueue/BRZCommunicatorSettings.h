/*
 * Holds the tunable values of the modem session engine and reads and writes them as a versioned
 * Boost archive. The public part is plain getters and setters over private members whose initial
 * values are the defaults. The private save and load templates are the two halves of one
 * serialization and must name the same fields in the same order. Setters store what they get
 * without a range check. The engine keeps its own const member of this type, so values have to be
 * set before the engine is constructed.
 */
#pragma once

#include "DialhostLib/SBDModemSettings.h"

#include "TarvoFramework/values/BooleanParser.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Burstqueue {

// The session engine's settings: the modem, its power verbs, the duty cycle,
// the delays after failures and the time-outs.
class BRZCommunicatorSettings {
public:
  BRZCommunicatorSettings() = default;
  BRZCommunicatorSettings(const BRZCommunicatorSettings &) = default;
  BRZCommunicatorSettings &operator=(const BRZCommunicatorSettings &) = default;
  virtual ~BRZCommunicatorSettings() = default;

  // The reference points into this object, so it must not outlive it, and a later
  // SetSBDModemSettings changes what it shows.
  const DialhostLib::SBDModemSettings &GetSBDModemSettings() const { return sbdModemSettings; }
  void SetSBDModemSettings(const DialhostLib::SBDModemSettings &value) { sbdModemSettings = value; }
  std::uint32_t GetMinOffTimeMS() const { return minOffTimeMS; }
  void SetMinOffTimeMS(std::uint32_t value) { minOffTimeMS = value; }
  std::uint32_t GetMaxOnTimeMS() const { return maxOnTimeMS; }
  void SetMaxOnTimeMS(std::uint32_t value) { maxOnTimeMS = value; }
  bool GetDutyCycleModem() const { return dutyCycleModem; }
  void SetDutyCycleModem(bool value) { dutyCycleModem = value; }
  std::uint32_t GetNetworkAvailableTimeoutMS() const { return networkAvailableTimeoutMS; }
  void SetNetworkAvailableTimeoutMS(std::uint32_t value) { networkAvailableTimeoutMS = value; }
  std::uint32_t GetMailboxCheckIntervalMS() const { return mailboxCheckIntervalMS; }
  void SetMailboxCheckIntervalMS(std::uint32_t value) { mailboxCheckIntervalMS = value; }
  std::uint32_t GetNetworkFailDelayMS() const { return networkFailDelayMS; }
  void SetNetworkFailDelayMS(std::uint32_t value) { networkFailDelayMS = value; }
  std::uint32_t GetCommFailureDelayMS() const { return commFailureDelayMS; }
  void SetCommFailureDelayMS(std::uint32_t value) { commFailureDelayMS = value; }
  bool GetUseRingIndicator() const { return useRingIndicator; }
  void SetUseRingIndicator(bool value) { useRingIndicator = value; }
  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  // In seconds, unlike the other times here, which are in milliseconds. It is not the time-out of
  // GetNetworkAvailableTimeoutMS: that one bounds the wait after power-on, this one tells how long
  // after a network loss the link is again reported as reliable.
  std::uint32_t GetNetworkTimeoutSeconds() const { return networkTimeoutSeconds; }
  void SetNetworkTimeoutSeconds(std::uint32_t value) { networkTimeoutSeconds = value; }
  std::uint32_t GetModemPowerOnDelayMS() const { return modemOnDelayMS; }
  void SetModemPowerOnDelayMS(std::uint32_t value) { modemOnDelayMS = value; }
  bool GetWaitForNetworkRegistration() const { return waitForNetworkRegistration; }
  void SetWaitForNetworkRegistration(bool value) { waitForNetworkRegistration = value; }

  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

private:
  // The save and load templates and the serialize member made by the split macro are private;
  // Boost reaches them through this friend.
  friend class boost::serialization::access;

  // Writes the fields in the order load reads them. A Boost archive is read back in sequence, so a
  // field moved, added or removed here needs the same change in load, and a new field also a
  // higher class version. The flags go through the BooleanParser helper, as they do in load.
  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    using boost::serialization::make_nvp;
    using TarvoFramework::BooleanParser::save_boolean_to_archive;
    archive << make_nvp("sbdModemSettings", sbdModemSettings);
    archive << make_nvp("minOffTimeMS", minOffTimeMS);
    archive << make_nvp("maxOnTimeMS", maxOnTimeMS);
    save_boolean_to_archive(archive, dutyCycleModem, "dutyCycleModem");
    archive << make_nvp("networkAvailableTimeoutMS", networkAvailableTimeoutMS);
    archive << make_nvp("mailboxCheckIntervalMS", mailboxCheckIntervalMS);
    archive << make_nvp("networkFailDelayMS", networkFailDelayMS);
    archive << make_nvp("commFailureDelayMS", commFailureDelayMS);
    save_boolean_to_archive(archive, useRingIndicator, "useRingIndicator");
    archive << make_nvp("powerOnVerb", powerOnVerb);
    archive << make_nvp("powerOffVerb", powerOffVerb);
    archive << make_nvp("networkTimeoutSeconds", networkTimeoutSeconds);
    archive << make_nvp("modemOnDelayMS", modemOnDelayMS);
    save_boolean_to_archive(archive, waitForNetworkRegistration, "waitForNetworkRegistration");
  }
  // The version is the one stored in the archive, not the one compiled in. A file of version 1 is
  // read up to networkTimeoutSeconds and then left, while a file of version 2 goes on to the last
  // two fields.
  template <class Archive> void load(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    using TarvoFramework::BooleanParser::load_boolean_from_archive;
    archive >> make_nvp("sbdModemSettings", sbdModemSettings);
    archive >> make_nvp("minOffTimeMS", minOffTimeMS);
    archive >> make_nvp("maxOnTimeMS", maxOnTimeMS);
    load_boolean_from_archive(archive, dutyCycleModem, "dutyCycleModem");
    archive >> make_nvp("networkAvailableTimeoutMS", networkAvailableTimeoutMS);
    archive >> make_nvp("mailboxCheckIntervalMS", mailboxCheckIntervalMS);
    archive >> make_nvp("networkFailDelayMS", networkFailDelayMS);
    archive >> make_nvp("commFailureDelayMS", commFailureDelayMS);
    load_boolean_from_archive(archive, useRingIndicator, "useRingIndicator");
    archive >> make_nvp("powerOnVerb", powerOnVerb);
    archive >> make_nvp("powerOffVerb", powerOffVerb);
    archive >> make_nvp("networkTimeoutSeconds", networkTimeoutSeconds);
    // The return leaves the two members untouched, so they hold their defaults only if the object
    // was freshly constructed; an object already changed keeps its present values.
    if (version < 2)
      return; // older files keep the defaults of what follows
    archive >> make_nvp("modemOnDelayMS", modemOnDelayMS);
    load_boolean_from_archive(archive, waitForNetworkRegistration, "waitForNetworkRegistration");
  }
  // Generates the serialize member that Boost calls, which forwards to save or load depending on
  // the archive's direction.
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  DialhostLib::SBDModemSettings sbdModemSettings;
  // 30000 ms is 30 seconds.
  std::uint32_t minOffTimeMS = 30000; // least off-time before switching on again
  std::uint32_t maxOnTimeMS = 0;      // with the duty cycle, longest on-time; 0 = no limit
  bool dutyCycleModem = true;         // also off for mailbox waits over 10 s
  // 60000 ms gives time and registration one minute.
  std::uint32_t networkAvailableTimeoutMS = 60000; // after power-on, for time and registration
  // 300000 ms is five minutes, which is why the 600 seconds of networkTimeoutSeconds cover two
  // checks.
  std::uint32_t mailboxCheckIntervalMS = 300000;   // 0 = no timed mailbox checks
  // Eight minutes after a network failure; the delay below, after a communication failure, is 15
  // minutes.
  std::uint32_t networkFailDelayMS = 480000;
  std::uint32_t commFailureDelayMS = 900000;
  bool useRingIndicator = false; // kept for the file; nothing reads it
  std::string powerOnVerb = "sudo -n SetPowerSwitch 4 1";
  std::string powerOffVerb = "sudo -n SetPowerSwitch 4 0";
  // How long after a network loss a link that still answers counts as reliable
  // again: ten minutes, about two mailbox checks.
  std::uint32_t networkTimeoutSeconds = 600;
  // The accessors call this value ModemPowerOnDelayMS, but the archive stores it as
  // modemOnDelayMS, the name that existing files carry.
  std::uint32_t modemOnDelayMS = 25000;   // after power-on, before the port is opened
  bool waitForNetworkRegistration = true; // kept for the file; nothing reads it
};

} // namespace Burstqueue
} // namespace Brinewright

// Stamped into newly saved archives and handed to load when they are read. The macro specializes a
// Boost template, so it stands outside the namespaces with the full class name.
BOOST_CLASS_VERSION(Brinewright::Burstqueue::BRZCommunicatorSettings, 2)
