#pragma once

#include "TarvoFramework/values/TextUtilities.h"

namespace Brinewright {
namespace FixwatchLib {

// The system's one NMEA checksum, under the names the GPS code has always used.
using TarvoFramework::NMEAChecksum;
using TarvoFramework::NMEASentence;

} // namespace FixwatchLib
} // namespace Brinewright
