#pragma once

// Settings files of the classes that name themselves in their errors
// ("<Class>::Load: could not stat ..."): the same boost XML archive under "rootlevel" as
// SaveBoostXml writes, read without an upgraded copy beside it.

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/settings/SettingsElements.h"

#include <boost/serialization/nvp.hpp>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

namespace SettingsFileDetail {

// Replaces the file with the text as a whole; std::invalid_argument
// "<className>::Save: could not open '<path>' for write" when it cannot be created.
void Replace(const std::string &className, const std::string &path, const std::string &text);
// The file's size; std::invalid_argument
// "<className>::Load: could not stat '<path>' (errno=<n> '<text>')" when it cannot be examined.
std::uintmax_t Size(const std::string &className, const std::string &path);
// std::invalid_argument "<className>::Load: could not open '<path>' for read" when it cannot.
std::ifstream OpenForRead(const std::string &className, const std::string &path);

} // namespace SettingsFileDetail

// Writes the object as the file's new content. The archive is rendered first and the file
// replaced as a whole, so a failure or a power cut leaves the old file, never a torn one.
template <class T>
void SaveSettingsFile(const std::string &className, const std::string &path, const T &object) {
  SettingsFileDetail::Replace(className, path, BoostXmlDetail::Render(object));
}

// Reads the object from the file; an empty file is first filled with T's defaults through
// T's own Save. The object changes only when the whole archive reads; a file it cannot read
// throws std::runtime_error "Load<T> could not read '<path>': <element or offset and reason>".
template <class T>
void LoadSettingsFile(const std::string &className, const std::string &path, T &object) {
  if (SettingsFileDetail::Size(className, path) == 0)
    T().Save(path);
  std::ifstream file = SettingsFileDetail::OpenForRead(className, path);
  const std::string text = ReadStreamToString(file, false, true);
  T loaded(object);
  // A file that is no archive of T (truncated, junk) is named with the element or offset.
  BoostXmlDetail::LoadArchive(path, text, loaded);
  object = loaded;
}

} // namespace TarvoFramework
} // namespace Brinewright
