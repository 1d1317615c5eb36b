/*
 * Loads and saves the program's settings through the shared settings-file helpers and guards
 * access to the column types, which are numbered from 1 but stored from 0.
 */
#include "OpticsLib/EcoSensorSettings.h"

#include "TarvoFramework/settings/SettingsFile.h"

#include <stdexcept>

namespace Brinewright {
namespace EcoSensorLib {

namespace {
const char *const ClassName = "EcoSensorSettings";
}

void EcoSensorSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadSettingsFile(ClassName, fileName, *this);
}

void EcoSensorSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveSettingsFile(ClassName, fileName, *this);
}

// A column outside the range is ignored without a word, whereas the getter below throws for it.
// Column 9 is stored at index 8.
void EcoSensorSettings::SetSampleEventColumnType(int column, const std::string &type) {
  if (column >= 1 && column <= ColumnCount)
    columnTypes[column - 1] = type;
}

const std::string &EcoSensorSettings::GetSampleEventColumnType(int column) const {
  if (column < 1 || column > ColumnCount)
    throw std::out_of_range("EcoSensorSettings::GetSampleEventColumnType: column " +
                            std::to_string(column) + " is not between 1 and 9");
  return columnTypes[column - 1];
}

} // namespace EcoSensorLib
} // namespace Brinewright
