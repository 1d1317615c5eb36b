#include "ProcConfig.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <boost/make_shared.hpp>
#include <cstdlib>

namespace Brinewright {
namespace PelmMonitor {

using namespace TarvoFramework::XmlDOM;

namespace {

// Reads an attribute of the entry; a value that does not convert is named with the entry and
// the attribute ("entry "mag": attribute tier: Invalid data in conversion from ...").
template <class T>
void LoadAttribute(pugi::xml_node &node, const std::string &entry, const char *name, T &value) {
  try {
    LoadFromNode(node, XmlNVPBase("", name), value);
  } catch (const XmlAttributeNotFound &) {
    throw;
  } catch (const std::runtime_error &e) {
    throw std::runtime_error("entry \"" + entry + "\": attribute " + name + ": " + e.what());
  }
}

// Reads an optional attribute; a missing one leaves the value as the caller set it.
template <class T>
void LoadOptional(pugi::xml_node &node, const std::string &entry, const char *name, T &value) {
  if (node.attribute(name))
    LoadAttribute(node, entry, name, value);
}

} // namespace

ProcConfig::ProcConfig() : commands{boost::make_shared<ProcCmdConfig>()} {}

std::string ProcConfig::GetStartDirectory(bool expand) const {
  if (!expand || startDirectory.empty() || startDirectory[0] == '/')
    return startDirectory;
  const char *home = std::getenv("HOME");
  if (home == nullptr)
    return startDirectory;
  const std::string rest = startDirectory[0] == '~' ? startDirectory.substr(1) : startDirectory;
  std::string directory = home;
  if (rest.empty())
    return directory;
  if (!directory.empty() && directory.back() != '/' && rest.front() != '/')
    directory += '/';
  return directory + rest;
}

void ProcConfig::SetCommands(const Commands &newCommands) {
  if (&newCommands == &commands)
    return;
  Commands copies;
  copies.reserve(newCommands.size());
  for (const CommandPtr &command : newCommands)
    copies.push_back(boost::make_shared<ProcCmdConfig>(*command));
  commands.swap(copies);
}

void ProcConfig::Load(pugi::xml_node &node, const XmlNVPBase &) {
  LoadFromNode(node, XmlNVPBase("", "name"), configName);
  LoadFromNode(node, XmlNVPBase("", "dir"), startDirectory);
  LoadAttribute(node, configName, "tier", tierNumber);
  autoStart = true;
  optionalIfDisabled = false;
  startupTime = 0;
  LoadOptional(node, configName, "autoStart", autoStart);
  LoadOptional(node, configName, "optional", optionalIfDisabled);
  LoadOptional(node, configName, "startupTime", startupTime);
  LoadEnumerableFromNode(GetChildNode("commands", node, true, false),
                         XmlNVPBase(StandardElementTag), commands);
}

void ProcConfig::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  SaveToNode(node, XmlNVPBase("", "name"), configName);
  SaveToNode(node, XmlNVPBase("", "dir"), startDirectory);
  SaveToNode(node, XmlNVPBase("", "tier"), tierNumber);
  if (!autoStart)
    SaveToNode(node, XmlNVPBase("", "autoStart"), autoStart);
  if (optionalIfDisabled)
    SaveToNode(node, XmlNVPBase("", "optional"), optionalIfDisabled);
  if (startupTime != 0)
    SaveToNode(node, XmlNVPBase("", "startupTime"), startupTime);
  pugi::xml_node list = GetChildNode("commands", node, false, false);
  if (!list)
    list = AppendChildNode("commands", node);
  SaveEnumerableToNode(list, XmlNVPBase(StandardElementTag), commands);
}

void ProcConfig::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void ProcConfig::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace PelmMonitor
} // namespace Brinewright
