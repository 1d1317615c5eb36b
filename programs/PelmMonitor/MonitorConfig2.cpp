#include "MonitorConfig2.h"

#include <boost/make_shared.hpp>
#include <stdexcept>

namespace Brinewright {
namespace PelmMonitor {

using namespace TarvoFramework::XmlDOM;

void MonitorConfig2::SetProcesses(const Processes &newProcesses) {
  processes.clear();
  processes.reserve(newProcesses.size());
  for (const ProcConfigPtr &process : newProcesses)
    processes.push_back(boost::make_shared<ProcConfig>(*process));
}

void MonitorConfig2::Load(pugi::xml_node &node, const XmlNVPBase &) {
  LoadEnumerableFromNode(GetChildNode("processes", node, true, false),
                         XmlNVPBase(StandardElementTag), processes);
  const pugi::xml_node verb = GetChildNode("shutdownVerb", node, false, false);
  if (!verb) {
    shutdownVerb.reset();
    return;
  }
  const pugi::xml_attribute nil = verb.attribute("nil");
  if (nil && nil.as_bool()) {
    shutdownVerb.reset();
    return;
  }
  if (!shutdownVerb)
    shutdownVerb = boost::make_shared<ProcCmdConfig>();
  pugi::xml_node verbNode = verb;
  shutdownVerb->Load(verbNode, XmlNVPBase("shutdownVerb"));
}

void MonitorConfig2::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  pugi::xml_node list = GetChildNode("processes", node, false, false);
  if (!list)
    list = AppendChildNode("processes", node);
  SaveEnumerableToNode(list, XmlNVPBase(StandardElementTag), processes);
  node << XmlNVP<boost::shared_ptr<ProcCmdConfig>>("shutdownVerb", shutdownVerb);
}

void DOMObject::Load(pugi::xml_node &node, const XmlNVPBase &pair) {
  if (isConst)
    throw std::runtime_error("DOMObject is const: cannot Load new value");
  document.Load(node, pair);
}

void DOMObject::Save(pugi::xml_node &node, const XmlNVPBase &pair) const {
  document.Save(node, pair);
}

} // namespace PelmMonitor
} // namespace Brinewright
