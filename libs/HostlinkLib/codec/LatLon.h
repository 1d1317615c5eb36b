#pragma once

#include "TarvoFramework/geography/LatLon.h"

namespace Brinewright::Hostlink {

// A position as the board reports it: latitude and longitude, each held both as
// degrees/minutes/seconds/hemisphere and as one signed number in ten-thousandths of a
// minute, negative for south and west. The board counts exactly as the framework's
// position does, so this is that type under the board link's names.
class LatLon : public TarvoFramework::LatLon {
public:
  using Components = TarvoFramework::LatLon::Component;
  using TarvoFramework::LatLon::LatLon;
};

} // namespace Brinewright::Hostlink
