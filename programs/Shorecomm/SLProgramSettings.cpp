/*
 * Gives the program's settings their server name and moves the whole record to and from its XML
 * file, leaving the digest work to the TarvoFramework helpers.
 */
#include "SLProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Shorecomm {

SLProgramSettings::SLProgramSettings() {
  SetServerName("Shorecomm");
}

void SLProgramSettings::Load(const std::string &path, bool verifyDigest) {
  TarvoFramework::LoadBoostXmlCheckingMD5(path, *this, verifyDigest);
}

void SLProgramSettings::Save(const std::string &path, bool writeDigest) const {
  TarvoFramework::SaveBoostXmlWithMD5(path, *this, writeDigest);
}

} // namespace Shorecomm
} // namespace Brinewright
