#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace Brinewright::TarvoFramework {
class Logger;
}

namespace Brinewright::Hostlink {

// One local store of files: a storage directory that holds them and a state file that lists
// their states (StorageController::FileState, in StorageControllerFileState.h). Files are
// found by the board's file ID, else by their reported name.
//
// One recursive lock guards the store: every operation takes it, and callers hold it across
// sequences with std::unique_lock<StorageController>. The outermost unlock rewrites the state
// file when something changed, so a sequence under one lock writes it once.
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

  class FileState;
  using FileStatePtr = std::shared_ptr<FileState>;
  using FileStateList = std::list<FileStatePtr>;
  using NameIndex = std::map<std::string, FileStatePtr>;

  // Reads the state file; one that does not exist leaves the store empty, one that cannot be
  // read is logged at error level and leaves it empty. Nothing is written here.
  StorageController(const Config &config, TarvoFramework::Logger &logger);
  virtual ~StorageController();
  StorageController(const StorageController &) = delete;
  StorageController &operator=(const StorageController &) = delete;

  void lock();
  bool try_lock();
  // std::runtime_error without a matching lock.
  void unlock();

  virtual const Config &GetConfig() const { return config; }

  // Enters the state of a new file (made by the new-file constructor). A file ID, actual name,
  // reported name or (modification time, name) already stored is refused, or with overwrite
  // replaced (its file deleted) unless read-only. A refused new file is deleted.
  virtual void CreateFile(const FileState &state, bool overwrite);
  // Registers a file already in the storage directory.
  virtual void AddFile(const std::string &actualName, uint32_t fileID);
  virtual void WriteFile(uint32_t fileID, const std::string &reportedName, uint32_t offset,
                         const TarvoFramework::ByteArray &data);
  // Reading needs a file that has passed its check.
  virtual void ReadFile(TarvoFramework::ByteArray &out, const std::string &reportedName,
                        uint32_t offset, uint32_t length);
  virtual void ReadFile(TarvoFramework::ByteArray &out, uint32_t fileID, uint32_t offset,
                        uint32_t length);
  // A read-only file needs force.
  virtual void DeleteFile(uint32_t fileID, const std::string &reportedName, bool force);
  // A failed check removes the file when unlinkOnCheckFailure is set.
  virtual void CheckFile(uint32_t fileID, const std::string &reportedName,
                         bool unlinkOnCheckFailure);
  // Checks every file, then reports CRC failures before MD5 failures; missing files are
  // removed with the failed ones when unlinkFailed is set.
  virtual void CheckAllFiles(bool unlinkFailed);
  // Copies of all states (default ID and a blank name) or of the one match.
  virtual FileStateList GetFileStateList(uint32_t fileID, const std::string &reportedName);
  virtual FileStatePtr GetFileState(const std::string &actualName);

private:
  using TimeKey = std::pair<boost::posix_time::ptime, std::string>;

  // Holds the lock and moves a state in the time index when an operation changed its
  // modification time, also when the operation throws.
  class DateTimeRelinker {
  public:
    DateTimeRelinker(StorageController &controller, const FileStatePtr &state);
    ~DateTimeRelinker();
    DateTimeRelinker(const DateTimeRelinker &) = delete;
    DateTimeRelinker &operator=(const DateTimeRelinker &) = delete;

  private:
    StorageController &controller;
    FileStatePtr state;
    boost::posix_time::ptime previousTime;
  };

  void UpdateStateFile();
  void RescanFileStateList();
  void Enter(const FileStatePtr &state);
  FileStatePtr GetSingleMatch(uint32_t fileID, const std::string &reportedName);
  // Removes the state and deletes its file; errors are thrown only when reportErrors is set.
  void Unlink(const FileStatePtr &state, bool reportErrors);
  void DoFileCheck(const FileStatePtr &state, bool unlinkOnFailure);
  void DateTimeRelink(const FileStatePtr &state, const boost::posix_time::ptime &previousTime);
  void TakeOverChanged(FileState &state);

  Config config;
  TarvoFramework::Logger &logger;
  std::recursive_mutex mutex;
  unsigned nesting = 0;
  bool stateChanged = false;
  FileStateList fileStates; // the state file's order
  NameIndex byActualName;
  NameIndex byReportedName;
  std::map<uint32_t, FileStatePtr> byFileID; // without the default ID
  std::map<TimeKey, FileStatePtr> byTime;
};

// "stateFileName = '...' storageDirectory = '...' retainAllFiles = 1 maxFilesToRetain = 100"
std::ostream &operator<<(std::ostream &stream, const StorageController::Config &config);

} // namespace Brinewright::Hostlink
