#pragma once

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

#include <string>

namespace Brinewright {
namespace Shorecomm {

// The Save and Load that every settings record of the program offers for a
// file of its own.
template <class T> void SaveSettingsFile(const std::string &path, const T &record, bool withMD5) {
  TarvoFramework::SaveBoostXml(path, record);
  if (withMD5)
    TarvoFramework::CreateBoostXmlMD5(path, true);
}

// With checkMD5, a file that fails its digest check leaves the record as it is.
template <class T> void LoadSettingsFile(const std::string &path, T &record, bool checkMD5) {
  if (checkMD5 && !TarvoFramework::CheckBoostXmlMD5(path, false))
    return;
  TarvoFramework::LoadBoostXml(path, record, true);
}

} // namespace Shorecomm
} // namespace Brinewright
