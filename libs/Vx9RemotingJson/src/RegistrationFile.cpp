#include "Vx9RemotingJson/RegistrationFile.h"

#include "TarvoFramework/settings/ReplacementFile.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace Brinewright::Vx9RemotingLib {

namespace {

bool Exists(const std::string &path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

} // namespace

std::string RegistrationFileName(const std::string &readableName) {
  const std::string own = readableName + ".json";
  if (Exists(own))
    return own;
  if (Exists("reg.json"))
    return "reg.json";
  return own;
}

std::string ReadRegistrationFile(const std::string &readableName) {
  std::ifstream file(RegistrationFileName(readableName), std::ios::binary);
  if (!file)
    return "{}";
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad())
    return "{}";
  return text.str();
}

void WriteRegistrationFile(const std::string &readableName, const std::string &text) {
  TarvoFramework::ReplacementFile::Replace(RegistrationFileName(readableName), text);
}

} // namespace Brinewright::Vx9RemotingLib
