/*
 * Stores event settings as a Boost XML archive and reads them back. Load first gives an empty file
 * default contents through Save, then reads it like any other, and replaces the object only once
 * reading has succeeded.
 */
#include "Tidings/EventSettings.h"

#include "TarvoFramework/Exception.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace Brinewright {
namespace Tidings {

void EventSettings::Save(const std::string &path) const {
  // Truncation happens on opening, so the old contents are gone before the archive writes
  // anything.
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file)
    throw std::invalid_argument("EventSettings::Save: could not open '" + path + "' for write");
  {
    // The archive writes its closing tags when it goes away.
    boost::archive::xml_oarchive archive(file);
    // Load has to use the same element name, as the XML archive checks it when reading.
    archive << boost::serialization::make_nvp("rootlevel", *this);
  }
}

void EventSettings::Load(const std::string &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // Copied first, because building the message could change errno.
    const int error = errno;
    throw std::invalid_argument("EventSettings::Load: could not stat '" + path +
                                "' (errno=" + std::to_string(error) + " '" +
                                TarvoFramework::GetErrorDescription(error) + "')");
  }
  if (status.st_size == 0)
    EventSettings().Save(path);
  std::ifstream file(path);
  if (!file)
    throw std::invalid_argument("EventSettings::Load: could not open '" + path + "' for read");
  // Read into a copy, so that a broken file leaves this setting as it was.
  EventSettings loaded;
  {
    boost::archive::xml_iarchive archive(file);
    archive >> boost::serialization::make_nvp("rootlevel", loaded);
  }
  *this = loaded;
}

std::ostream &operator<<(std::ostream &stream, const EventSettings &settings) {
  stream << settings.GetName() << ":";
  return settings.GetType().Describe(stream);
}

} // namespace Tidings
} // namespace Brinewright
