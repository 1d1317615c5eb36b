#include "DialhostProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

DialhostProgramSettings::DialhostProgramSettings() = default;

void DialhostProgramSettings::Load(const std::string &fileName) {
  struct stat status;
  if (::stat(fileName.c_str(), &status) != 0) {
    const int error = errno;
    throw std::invalid_argument(
        "Loading " +
        Brinewright::TarvoFramework::BoostXmlDetail::TypeName<DialhostProgramSettings>() +
        ": could not stat '" + fileName + "' (errno=" + std::to_string(error) + " '" +
        Brinewright::TarvoFramework::GetErrorDescription(error) + "')");
  }
  Brinewright::TarvoFramework::LoadBoostXml(fileName, *this, false);
}

void DialhostProgramSettings::Save(const std::string &fileName) const {
  Brinewright::TarvoFramework::SaveBoostXml(fileName, *this);
}
