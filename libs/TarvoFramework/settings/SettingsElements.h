#pragma once

// What the settings files this process has read hold, so that an error or a warning can
// name the file and the element a user changes: the loaders record every file they read.

#include "TarvoFramework/values/SettingsValueError.h"

#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Keeps the text of a settings file just read (a later read of the same file replaces it).
void RecordSettingsFile(const std::string &fileName, const std::string &text);

// "<file>: <path>" of the first recorded element with that name and that text, the path
// from the root element down ("rootlevel/sensorProgramSettings/.../eventServiceName");
// the empty text when no file read holds one.
std::string LocateSettingsElement(const std::string &element, const std::string &value);

// One line for each value in the recorded files that a program cannot run with: the
// placeholders the defaults hold ("name", "kind", "event-name"), an empty serial port or
// file name, and an event filter switched on that passes none but placeholder events. A
// program that subscribes to no event (receivesEvents false) loses nothing by such a filter,
// so it is not named then.
std::vector<std::string> UnusableSettings(bool receivesEvents = true);

} // namespace TarvoFramework
} // namespace Brinewright
