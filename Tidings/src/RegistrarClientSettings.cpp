#include "Tidings/RegistrarClientSettings.h"

#include "TarvoFramework/Exception.h"
#include "TarvoFramework/ReplacementFile.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <cerrno>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace Brinewright {
namespace Tidings {

bool RegistrarClientSettings::operator==(const RegistrarClientSettings &other) const {
  return serviceName == other.serviceName && serviceKind == other.serviceKind &&
         deviceAddedEventName == other.deviceAddedEventName &&
         deviceChangedEventName == other.deviceChangedEventName &&
         deviceRemovedEventName == other.deviceRemovedEventName &&
         commonEventType == other.commonEventType && commonEventDomain == other.commonEventDomain &&
         payloadDescription == other.payloadDescription;
}

void RegistrarClientSettings::Save(const std::string &path) const {
  // Replaced as a whole, so that a power cut leaves the old file or the new one.
  TarvoFramework::ReplacementFile file(path);
  if (!file.IsOpen())
    throw std::invalid_argument("RegistrarClientSettings::Save: could not open '" + path +
                                "' for write");
  std::ostringstream text;
  {
    // The archive writes its closing tags when it goes away.
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("rootlevel", *this);
  }
  file.Write(text.str());
  file.Commit();
}

void RegistrarClientSettings::Load(const std::string &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    const int error = errno;
    throw std::invalid_argument("RegistrarClientSettings::Load: could not stat '" + path +
                                "' (errno=" + std::to_string(error) + " '" +
                                TarvoFramework::GetErrorDescription(error) + "')");
  }
  if (status.st_size == 0)
    RegistrarClientSettings().Save(path);
  std::ifstream file(path);
  if (!file)
    throw std::invalid_argument("RegistrarClientSettings::Load: could not open '" + path +
                                "' for read");
  // Read into a copy, so that a broken file leaves these settings as they were.
  RegistrarClientSettings loaded;
  {
    boost::archive::xml_iarchive archive(file);
    archive >> boost::serialization::make_nvp("rootlevel", loaded);
  }
  *this = loaded;
}

std::ostream &operator<<(std::ostream &stream, const RegistrarClientSettings &settings) {
  return stream << "serviceName='" << settings.GetServiceName() << "'"
                << " serviceKind='" << settings.GetServiceKind() << "'"
                << " deviceAddedEventnName='" << settings.GetDeviceAddedEventName() << "'"
                << " deviceChangedEventName='" << settings.GetDeviceChangedEventName() << "'"
                << " deviceRemovedEventName='" << settings.GetDeviceRemovedEventName() << "'"
                << " commonEventTye='" << settings.GetCommonEventType() << "'"
                << " commonEventDomain='" << settings.GetCommonEventDomain() << "'";
}

} // namespace Tidings
} // namespace Brinewright
