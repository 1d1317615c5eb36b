#include "ProcCmdConfig.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace PelmMonitor {

using namespace TarvoFramework::XmlDOM;

void ProcCmdConfig::Load(pugi::xml_node &node, const XmlNVPBase &) {
  LoadFromNode(node, XmlNVPBase("", "command"), commandLine);
  useShell = false;
  if (node.attribute("useShell"))
    LoadFromNode(node, XmlNVPBase("", "useShell"), useShell);
}

void ProcCmdConfig::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  SaveToNode(node, XmlNVPBase("", "command"), commandLine);
  if (useShell)
    SaveToNode(node, XmlNVPBase("", "useShell"), useShell);
}

void ProcCmdConfig::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void ProcCmdConfig::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace PelmMonitor
} // namespace Brinewright
