/*
 * Maps export slots to sample columns, with slot 0 starting as column 1; a slot outside the table
 * reads as 0 and ignores a write.
 */
#include "OpticsLib/SensorExport.h"

#include <algorithm>

namespace Brinewright {
namespace EcoSensorLib {

SensorExport::SensorExport() {
  for (int slot = 0; slot < ColumnSlots; ++slot)
    exportColumn[slot] = slot + 1;
}

std::int32_t SensorExport::GetExportColumn(int slot) const {
  return slot >= 0 && slot < ColumnSlots ? exportColumn[slot] : 0;
}

void SensorExport::SetExportColumn(int slot, std::int32_t column) {
  if (slot >= 0 && slot < ColumnSlots)
    exportColumn[slot] = column;
}

// n is a count: 3 checks slots 2, 1 and 0, and 0 or less finds nothing.
bool SensorExport::RevertSearch(int n, std::int32_t column) const {
  for (int slot = std::min(n, ColumnSlots) - 1; slot >= 0; --slot)
    if (exportColumn[slot] == column)
      return true;
  return false;
}

} // namespace EcoSensorLib
} // namespace Brinewright
