#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

// One local store of files: a storage directory and a state file listing their states.
class StorageController {
public:
  // Where a store keeps its state file and files. The retention settings are carried
  // (copied, compared, printed, stored) but a store keeps every file until it is deleted.
  class Config {
  public:
    class InvalidConfiguration : public std::runtime_error {
    public:
      explicit InvalidConfiguration(const std::string &message) : std::runtime_error(message) {}
    };

    Config() = default;
    // Runs VerifyConfig: InvalidConfiguration when the paths are unusable.
    Config(const std::string &stateFileName, const std::string &storageDirectory,
           uint32_t maxFilesToRetain, bool retainAllFiles);

    bool operator==(const Config &other) const;
    bool operator!=(const Config &other) const { return !(*this == other); }

    const std::string &GetStateFileName() const { return stateFileName; }
    void SetStateFileName(const std::string &name) { stateFileName = name; }
    // std::invalid_argument for a null name.
    void SetStateFileName(const char *name);
    const std::string &GetStorageDirectoryName() const { return storageDirectory; }
    void SetStorageDirectoryName(const std::string &name) { storageDirectory = name; }
    void SetStorageDirectoryName(const char *name);
    bool GetRetainAllFiles() const { return retainAllFiles; }
    void SetRetainAllFiles(bool value) { retainAllFiles = value; }
    uint32_t GetMaxFilesToRetain() const { return maxFilesToRetain; }
    void SetMaxFilesToRetain(uint32_t value) { maxFilesToRetain = value; }

    // InvalidConfiguration at the first of: an empty name; a state file directory, or a
    // storage directory, that does not exist or is no directory.
    void VerifyConfig() const;

    // A boost XML file with the root element "rootlevel", replaced as a whole.
    void Save(const std::string &fileName) const;
    // An empty file is first given the defaults; a missing one is an error. No check.
    void Load(const std::string &fileName);

  private:
    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
      using boost::serialization::make_nvp;
      archive &make_nvp("stateFileName", stateFileName);
      archive &make_nvp("storageDirectory", storageDirectory);
      archive &make_nvp("retainAllFiles", retainAllFiles);
      archive &make_nvp("maxFilesToRetain", maxFilesToRetain);
    }

    std::string stateFileName;
    std::string storageDirectory;
    bool retainAllFiles = true;
    uint32_t maxFilesToRetain = 100;
  };
};

// "stateFileName = '...' storageDirectory = '...' retainAllFiles = 1 maxFilesToRetain = 100"
std::ostream &operator<<(std::ostream &stream, const StorageController::Config &config);

} // namespace Brinewright::Hostlink
