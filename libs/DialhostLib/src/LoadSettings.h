#pragma once

#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace Brinewright {
namespace DialhostLib {

// Saves settings to their own file; a file that cannot be written is named with the type.
template <class T> void SaveSettings(const std::string &fileName, const T &settings) {
  const std::string text = TarvoFramework::BoostXmlDetail::Render(settings);
  TarvoFramework::ReplacementFile file(fileName, TarvoFramework::ReplacementFile::keepMode);
  if (!file.IsOpen())
    throw std::invalid_argument("Saving " + TarvoFramework::BoostXmlDetail::TypeName<T>() +
                                ": could not open '" + fileName + "' for write");
  file.Write(text);
  file.Commit();
}

// Loads settings of their own file; a file that is not there is named with the
// system's reason. An empty file first gets the defaults.
template <class T> void LoadSettings(const std::string &fileName, T &settings) {
  const std::string typeName = TarvoFramework::BoostXmlDetail::TypeName<T>();
  struct stat status;
  if (::stat(fileName.c_str(), &status) != 0) {
    const int error = errno;
    throw std::invalid_argument("Loading " + typeName + ": could not stat '" + fileName +
                                "' (errno=" + std::to_string(error) + " '" +
                                TarvoFramework::ISerialPort::SystemError::describe(error) + "')");
  }
  if (status.st_size == 0)
    SaveSettings(fileName, T());
  if (!std::ifstream(fileName))
    throw std::invalid_argument("Loading " + typeName + ": could not open '" + fileName +
                                "' for read");
  TarvoFramework::LoadBoostXml(fileName, settings, false);
}

} // namespace DialhostLib
} // namespace Brinewright
