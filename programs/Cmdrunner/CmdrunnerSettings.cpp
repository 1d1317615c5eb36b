#include "CmdrunnerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Cmdrunner {

CmdrunnerSettings::CmdrunnerSettings() {
  // The transceiver's placeholder filter would leave out the one event this client waits
  // for: the defaults pass the completion and nothing else.
  etSettings.SetEventNameFilter({commandCompleteEvent.GetName()});
  etSettings.SetEventTypeFilter({commandCompleteEvent.GetType()});
}

void CmdrunnerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void CmdrunnerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

} // namespace Cmdrunner
} // namespace Brinewright
