/*
 * Fills in the two listening values, either with defaults that suit short bursts or with the
 * caller's own.
 */
#include "TarvoFramework/serial/SerialListenerSettings.h"

namespace Brinewright {
namespace TarvoFramework {

SerialListenerSettings::SerialListenerSettings()
    : maxReadSize(100), intercharacterGap(boost::posix_time::millisec(10)) {}

// Stores both values unchecked; SerialListener's constructors refuse unusable ones.
SerialListenerSettings::SerialListenerSettings(unsigned int maxReadSize,
                                               boost::posix_time::time_duration intercharacterGap)
    : maxReadSize(maxReadSize), intercharacterGap(intercharacterGap) {}

} // namespace TarvoFramework
} // namespace Brinewright
