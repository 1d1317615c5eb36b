#include "HostlinkLib/store/StorageController.h"

#include "HostlinkLib/codec/FormatMessage.h"

#include "HostlinkLib/store/QuotedPath.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/settings/ReplacementFile.h"
#include "TarvoFramework/values/Exception.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace Brinewright::Hostlink {

namespace {

const std::string className = "StorageController::Config";

// Whether the path can be looked at and is there; sets isDirectory.
bool Exists(const std::string &path, bool &isDirectory) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  isDirectory = std::filesystem::is_directory(status);
  return !error && std::filesystem::exists(status);
}

} // namespace

StorageController::Config::Config(const std::string &stateFileName,
                                  const std::string &storageDirectory, uint32_t maxFilesToRetain,
                                  bool retainAllFiles)
    : stateFileName(stateFileName), storageDirectory(storageDirectory),
      retainAllFiles(retainAllFiles), maxFilesToRetain(maxFilesToRetain) {
  VerifyConfig();
}

bool StorageController::Config::operator==(const Config &other) const {
  return stateFileName == other.stateFileName && storageDirectory == other.storageDirectory &&
         retainAllFiles == other.retainAllFiles && maxFilesToRetain == other.maxFilesToRetain;
}

void StorageController::Config::SetStateFileName(const char *name) {
  if (!name)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "newFileName is NULL");
  stateFileName = name;
}

void StorageController::Config::SetStorageDirectoryName(const char *name) {
  if (!name)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "newFileName is NULL");
  storageDirectory = name;
}

void StorageController::Config::VerifyConfig() const {
  if (stateFileName.empty())
    DoThrow<InvalidConfiguration>(__FILE__, __LINE__, "stateFileName is empty");
  if (storageDirectory.empty())
    DoThrow<InvalidConfiguration>(__FILE__, __LINE__, "storageDirectory is empty");

  std::string parent;
  try {
    parent = std::filesystem::path(stateFileName).parent_path().string();
  } catch (const std::runtime_error &error) {
    DoThrow<InvalidConfiguration>(__FILE__, __LINE__,
                                  "Parent not found for state filename string '" + stateFileName +
                                      "': " + error.what());
  }
  bool isDirectory = false;
  if (!Exists(parent, isDirectory))
    DoThrow<InvalidConfiguration>(__FILE__, __LINE__,
                                  "Parent path '" + QuotedPath(parent) +
                                      "' does not exist for state filename '" + stateFileName +
                                      "'");
  if (!isDirectory)
    DoThrow<InvalidConfiguration>(__FILE__, __LINE__,
                                  "Parent path '" + QuotedPath(parent) +
                                      "' of state filename is not a directory");
  if (!Exists(storageDirectory, isDirectory))
    DoThrow<InvalidConfiguration>(__FILE__, __LINE__,
                                  "Storage directory '" + QuotedPath(storageDirectory) +
                                      "' does not exist");
  if (!isDirectory)
    DoThrow<InvalidConfiguration>(__FILE__, __LINE__,
                                  "Storage directory '" + QuotedPath(storageDirectory) +
                                      "' is not a directory");
}

void StorageController::Config::Save(const std::string &fileName) const {
  // Rendered first and replaced whole, so a failed write never leaves half a file.
  const std::string text = TarvoFramework::BoostXmlDetail::Render(*this);
  TarvoFramework::ReplacementFile file(fileName);
  if (!file.IsOpen())
    throw std::invalid_argument(className + "::Save: could not open '" + fileName + "' for write");
  file.Write(text);
  file.Commit();
}

void StorageController::Config::Load(const std::string &fileName) {
  struct stat status {};
  if (::stat(fileName.c_str(), &status) != 0) {
    const int error = errno;
    throw std::invalid_argument(className + "::Load: could not stat '" + fileName +
                                "' (errno=" + std::to_string(error) + " '" +
                                TarvoFramework::GetErrorDescription(error) + "')");
  }
  if (status.st_size == 0)
    Config().Save(fileName);

  std::ifstream stream(fileName);
  if (!stream.good())
    throw std::invalid_argument(className + "::Load: could not open '" + fileName + "' for read");
  const std::string text = TarvoFramework::ReadStreamToString(stream, false, true);
  TarvoFramework::BoostXmlDetail::LoadArchive(fileName, text, *this);
}

std::ostream &operator<<(std::ostream &stream, const StorageController::Config &config) {
  return stream << "stateFileName = '" << config.GetStateFileName() << "'"
                << " storageDirectory = '" << config.GetStorageDirectoryName() << "'"
                << " retainAllFiles = " << (config.GetRetainAllFiles() ? 1 : 0)
                << " maxFilesToRetain = " << config.GetMaxFilesToRetain();
}

} // namespace Brinewright::Hostlink
