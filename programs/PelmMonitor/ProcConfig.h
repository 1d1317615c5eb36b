#pragma once

#include "ProcCmdConfig.h"

#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {

// One supervised process ("configuration") of the process list: its name, start
// directory, tier and commands, run one after the other, the last being the service.
//
// In the process list it is an "Element" with the attributes name, dir and tier
// (required), autoStart (missing: true), optional (missing: false) and startupTime
// (seconds, missing: 0), and a required child "commands" holding one "Element" per
// command. Saving writes the optional attributes only where they differ from their
// defaults.
class ProcConfig : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  using CommandPtr = boost::shared_ptr<ProcCmdConfig>;
  using Commands = std::vector<CommandPtr>;

  // "noname1" in "~/roots/200_something", tier 200, one placeholder command.
  ProcConfig();
  ProcConfig(const ProcConfig &) = default;
  ProcConfig &operator=(const ProcConfig &) = default;
  virtual ~ProcConfig() = default;

  const std::string &GetConfigName() const { return configName; }
  void SetConfigName(const std::string &name) { configName = name; }
  // With expand, a directory that is relative or begins with "~" is taken below HOME (a
  // lone "~" is HOME itself); an absolute one, or any when HOME is not set, is returned as
  // written.
  std::string GetStartDirectory(bool expand) const;
  void SetStartDirectory(const std::string &directory) { startDirectory = directory; }
  int GetTierNumber() const { return tierNumber; }
  void SetTierNumber(int tier) { tierNumber = tier; }
  bool GetAutoStart() const { return autoStart; }
  void SetAutoStart(bool start) { autoStart = start; }
  bool GetOptionalIfDisabled() const { return optionalIfDisabled; }
  void SetOptionalIfDisabled(bool optional) { optionalIfDisabled = optional; }
  const Commands &GetCommands() const { return commands; }
  // Copies of the given commands, which must all be non-empty.
  void SetCommands(const Commands &newCommands);
  int GetStartupTime() const { return startupTime; }
  void SetStartupTime(int seconds) { startupTime = seconds; }

  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

  // The standalone settings-file form, with other element names than the process list.
  void Save(const std::string &fileName) const;
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &BOOST_SERIALIZATION_NVP(configName);
    archive &BOOST_SERIALIZATION_NVP(startDirectory);
    archive &BOOST_SERIALIZATION_NVP(commands);
    archive &BOOST_SERIALIZATION_NVP(tierNumber);
    archive &BOOST_SERIALIZATION_NVP(autoStart);
    archive &BOOST_SERIALIZATION_NVP(optionalIfDisabled);
    archive &boost::serialization::make_nvp("startupTimeSec", startupTime);
  }

  std::string configName = "noname1";
  std::string startDirectory = "~/roots/200_something"; // as written; expanded on use
  Commands commands;
  int tierNumber = 200;            // lower tiers start first
  bool autoStart = true;           // false: never started by the monitor
  bool optionalIfDisabled = false; // true: a disabled entry does not hold the tiers above
  int startupTime = 0;             // seconds before the service counts as up
};

} // namespace PelmMonitor
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::PelmMonitor::ProcConfig, 1)
