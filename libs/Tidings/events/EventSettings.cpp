/*
 * Passes the object itself to the framework's settings-file helpers, under one label shared by
 * saving and loading, and builds its printed form from the name and EventType's own description.
 */
#include "Tidings/events/EventSettings.h"

#include "TarvoFramework/settings/SettingsFile.h"

namespace Brinewright {
namespace Tidings {

void EventSettings::Save(const std::string &path) const {
  TarvoFramework::SaveSettingsFile("EventSettings", path, *this);
}

void EventSettings::Load(const std::string &path) {
  TarvoFramework::LoadSettingsFile("EventSettings", path, *this);
}

std::ostream &operator<<(std::ostream &stream, const EventSettings &settings) {
  stream << settings.GetName() << ":";
  return settings.GetType().Describe(stream);
}

} // namespace Tidings
} // namespace Brinewright
