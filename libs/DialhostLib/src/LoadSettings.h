#pragma once

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/ISerialPort.h"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace Brinewright {
namespace DialhostLib {

// Loads settings of their own file; a file that is not there is named with the
// system's reason. An empty file first gets the defaults.
template <class T> void LoadSettings(const std::string &fileName, T &settings) {
  struct stat status;
  if (::stat(fileName.c_str(), &status) != 0) {
    const int error = errno;
    throw std::invalid_argument("Loading " + TarvoFramework::BoostXmlDetail::TypeName<T>() +
                                ": could not stat '" + fileName +
                                "' (errno=" + std::to_string(error) + " '" +
                                TarvoFramework::ISerialPort::SystemError::describe(error) + "')");
  }
  TarvoFramework::LoadBoostXml(fileName, settings, false);
}

} // namespace DialhostLib
} // namespace Brinewright
