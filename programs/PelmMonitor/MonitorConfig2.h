#pragma once

#include "ProcCmdConfig.h"
#include "ProcConfig.h"

#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {

// The process list: the supervised processes in file order and one further command, the
// shutdown verb, which is kept with the list but run by nothing.
//
// The file's "root" holds a required "processes" element with one "Element" per process
// (any case of the letters) and an optional "shutdownVerb" (missing or nil="true": none).
// An "Element" with nil="true" stands for an empty entry; the loader keeps it as an empty
// pointer and leaves it to the user of the list.
class MonitorConfig2 : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  using ProcConfigPtr = boost::shared_ptr<ProcConfig>;
  using Processes = std::vector<ProcConfigPtr>;

  MonitorConfig2() = default;
  virtual ~MonitorConfig2() = default;

  const Processes &GetProcesses() const { return processes; }
  // Copies of the given processes, which must all be non-empty; each copy shares the
  // command objects of its source.
  void SetProcesses(const Processes &newProcesses);
  boost::shared_ptr<ProcCmdConfig> GetShutdownVerb() const { return shutdownVerb; }
  void SetShutdownVerb(const boost::shared_ptr<ProcCmdConfig> &verb) { shutdownVerb = verb; }

  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

private:
  Processes processes;
  boost::shared_ptr<ProcCmdConfig> shutdownVerb;
};

// Hands a process list, modifiable or not, to the framework's file functions; one built
// over a const list refuses to load.
class DOMObject : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  explicit DOMObject(MonitorConfig2 &document) : document(document), isConst(false) {}
  explicit DOMObject(const MonitorConfig2 &document)
      : document(const_cast<MonitorConfig2 &>(document)), isConst(true) {}
  virtual ~DOMObject() = default;

  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

private:
  MonitorConfig2 &document;
  bool isConst;
};

} // namespace PelmMonitor
} // namespace Brinewright
