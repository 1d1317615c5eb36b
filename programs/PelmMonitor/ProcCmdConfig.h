#pragma once

#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>
#include <string>

namespace Brinewright {
namespace PelmMonitor {

// One command line of a supervised process: run through "sh -c" with useShell, else split
// into arguments and executed directly.
//
// In the process list it is an element with the attributes "command" (required) and
// "useShell" (written only when true). It also has a standalone settings-file form of its
// own (a boost XML archive) that the monitor itself does not use.
class ProcCmdConfig : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  ProcCmdConfig() = default;
  ProcCmdConfig(const ProcCmdConfig &) = default;
  ProcCmdConfig &operator=(const ProcCmdConfig &) = default;
  virtual ~ProcCmdConfig() = default;

  const std::string &GetCommandLine() const { return commandLine; }
  void SetCommandLine(const std::string &text) { commandLine = text; }
  bool GetUseShell() const { return useShell; }
  void SetUseShell(bool shell) { useShell = shell; }

  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

  // The standalone settings-file form.
  void Save(const std::string &fileName) const;
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &BOOST_SERIALIZATION_NVP(commandLine);
    archive &BOOST_SERIALIZATION_NVP(useShell);
  }

  std::string commandLine = "testcommandline"; // a placeholder that no system has
  bool useShell = false;
};

} // namespace PelmMonitor
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::PelmMonitor::ProcCmdConfig, 1)
