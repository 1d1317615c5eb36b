/*
 * Settings logic that needs more than a plain getter or setter, plus the error texts of the
 * Exceptions namespace. Names given by callers are resolved against the directory of the
 * configured file, and a header interval passes the same check whether it comes from the setter or
 * from a loaded archive.
 */
#include "ChlorosenseControllerSettings.h"
#include "ChlorosenseExceptions.h"

#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <algorithm>
#include <stdexcept>

namespace Brinewright {
namespace Chlorosense {

namespace Exceptions {
// Each text begins with a space, so it can directly follow the name it refers to.
const char *const timedOutError = " timed out without a correct response";
const char *const unknownError = " unknown error";
const char *const unknownCommand = " unknown command";
const char *const paramError = " has wrong command parameter";
const char *const fileOpenError = " failed to open";
const char *const fileWriteError = " failed to write";
const char *const fileCreateError = " failed to create";
} // namespace Exceptions

std::string ChlorosenseControllerSettings::CallerRawFile(const std::string &name) const {
  return TarvoFramework::CallerFilePath(TarvoFramework::DirectoryOf(rawFileName), name,
                                        {programSettingsFile, calibrationFileName});
}

std::string ChlorosenseControllerSettings::CallerExportFile(const std::string &name) const {
  return TarvoFramework::CallerFilePath(TarvoFramework::DirectoryOf(exportFileName), name,
                                        {programSettingsFile, calibrationFileName});
}

// Only the lower bound is enforced: 0 throws, while 90 passes.
void ChlorosenseControllerSettings::CheckHeaderInterval(std::int32_t value) {
  if (value < 1)
    throw std::invalid_argument("headerInterval must be 1 or more minutes, not " +
                                std::to_string(value));
}

// Checking first leaves the old interval in place when the value is refused.
void ChlorosenseControllerSettings::SetHeaderInterval(std::int32_t value) {
  CheckHeaderInterval(value);
  headerInterval = value;
}

// The product is formed in 64 bits; the largest, 4000000 * 1000 = 4000000000, still fits a 32-bit
// unsigned. A setting of 2 gives 2000, and -5 gives 0.
unsigned ChlorosenseControllerSettings::ResponseTimeoutMs() const {
  // Held below the semaphore's range: a few weeks is no answer either.
  return static_cast<unsigned>(std::clamp<std::int64_t>(responseTimeoutSeconds, 0, 4000000) * 1000);
}

void ChlorosenseControllerSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

// The archive's load fills a temporary and checks its interval before assigning, so a refused
// interval leaves these settings unchanged.
void ChlorosenseControllerSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(fileName, *this, checkMD5);
}

} // namespace Chlorosense
} // namespace Brinewright
