#include "RegistrarSettings.h"

#include "TarvoFramework/Exception.h"
#include "TarvoFramework/ReplacementFile.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

using namespace Brinewright;

bool RegistrarSettings::operator==(const RegistrarSettings &other) const {
  return serverName == other.serverName && serverKind == other.serverKind &&
         loggerSettings == other.loggerSettings && defaultBoardID == other.defaultBoardID &&
         deviceAddedEventName == other.deviceAddedEventName &&
         deviceChangedEventName == other.deviceChangedEventName &&
         deviceRemovedEventName == other.deviceRemovedEventName &&
         commonEventType == other.commonEventType && commonEventDomain == other.commonEventDomain &&
         eventTransceiverSettings == other.eventTransceiverSettings;
}

void RegistrarSettings::Load(const std::string &fileName) {
  struct stat status {};
  if (stat(fileName.c_str(), &status) != 0) {
    const int error = errno;
    throw std::invalid_argument("RegistrarSettings::Load: could not stat '" + fileName +
                                "' (errno=" + std::to_string(error) + " '" +
                                TarvoFramework::GetErrorDescription(error) + "')");
  }
  if (status.st_size == 0)
    RegistrarSettings().Save(fileName);
  std::ifstream file(fileName);
  if (!file)
    throw std::invalid_argument("RegistrarSettings::Load: could not open '" + fileName +
                                "' for read");
  // Read into a copy, so that a broken file leaves these settings as they were.
  RegistrarSettings loaded;
  {
    boost::archive::xml_iarchive archive(file);
    archive >> boost::serialization::make_nvp("rootlevel", loaded);
  }
  *this = loaded;
}

void RegistrarSettings::Save(const std::string &fileName) const {
  // Rendered first and replaced as a whole, so that a failure or a power cut
  // leaves the old file or the new one, never a torn mix.
  std::ostringstream text;
  {
    // The archive writes its closing tags when it goes away.
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("rootlevel", *this);
  }
  TarvoFramework::ReplacementFile file(fileName);
  if (!file.IsOpen())
    throw std::invalid_argument("RegistrarSettings::Save: could not open '" + fileName +
                                "' for write");
  file.Write(text.str());
  file.Commit();
}
