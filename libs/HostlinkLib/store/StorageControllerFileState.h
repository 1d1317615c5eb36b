#pragma once

#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/store/MD5.h"
#include "HostlinkLib/store/StorageController.h"

#include "TarvoFramework/values/ByteArray.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/date_time/posix_time/time_serialize.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

// The persistent record of one stored file and the work on that file: created at its final
// size, written block by block in any order, checked against the CRC-16 and MD5 that came
// with it, then read. Every file has two names: the board's 11-character reported name and
// the actual name of the file in the storage directory.
//
// A state has no lock of its own: the two creating constructors lock the controller
// themselves, every other operation runs under the controller's lock.
class StorageController::FileState {
public:
  static constexpr uint32_t defaultFileID = 0xFFFFFFFF;

  class CannotCreateFileExists : public std::runtime_error {
  public:
    explicit CannotCreateFileExists(const std::string &message) : std::runtime_error(message) {}
  };
  class CannotOverwriteReadOnly : public std::runtime_error {
  public:
    explicit CannotOverwriteReadOnly(const std::string &message) : std::runtime_error(message) {}
  };
  class FileNotFound : public std::runtime_error {
  public:
    explicit FileNotFound(const std::string &message) : std::runtime_error(message) {}
  };
  // Errors that name a path keep it, cut to its first 300 characters.
  class PathError : public std::runtime_error {
  public:
    static constexpr std::string::size_type maxPathLength = 300;
    PathError(const std::string &path, const std::string &message)
        : std::runtime_error(message), path(path.substr(0, maxPathLength)) {}
    const std::string &GetPath() const { return path; }

  private:
    std::string path;
  };
  class FileIOError : public PathError {
  public:
    FileIOError(int errorNumber, const std::string &path, const std::string &message)
        : PathError(path, message), errorNumber(errorNumber) {}
    int GetErrorNumber() const { return errorNumber; }

  private:
    int errorNumber;
  };
  class FileSystemFull : public PathError {
  public:
    using PathError::PathError;
  };
  class MissingSCDirectory : public PathError {
  public:
    using PathError::PathError;
  };
  class FileBoundsError : public std::runtime_error {
  public:
    explicit FileBoundsError(const std::string &message) : std::runtime_error(message) {}
  };
  class FileHasNotBeenChecked : public std::runtime_error {
  public:
    explicit FileHasNotBeenChecked(const std::string &message) : std::runtime_error(message) {}
  };
  class FileCheckValuesNotEstablished : public std::runtime_error {
  public:
    explicit FileCheckValuesNotEstablished(const std::string &message)
        : std::runtime_error(message) {}
  };
  class FileCRCCheckError : public std::runtime_error {
  public:
    explicit FileCRCCheckError(const std::string &message) : std::runtime_error(message) {}
  };
  class FileMD5CheckError : public std::runtime_error {
  public:
    explicit FileMD5CheckError(const std::string &message) : std::runtime_error(message) {}
  };

  FileState() = default;
  // A copy starts with its changed flag clear; assignment sets it.
  FileState(const FileState &other);
  FileState &operator=(const FileState &other);

  // A file the board is about to send: created in the controller's directory at its full
  // size, filled with zeros, under the reported name's file-system form (permuted when that
  // is on disk). Not yet entered in the controller: CreateFile does that.
  FileState(StorageController &controller, const std::string &reportedName, uint32_t fileID,
            uint32_t fileSize, const boost::posix_time::ptime &creationTime,
            const boost::posix_time::ptime &modifiedTime, bool readOnly, const CRC16 &crc,
            const MD5::Entity &md5, bool overwrite);
  // A file already in the controller's directory; it starts checked, its CRC and MD5
  // calculated from its content.
  FileState(StorageController &controller, const std::string &actualName, bool readOnly);

  static std::shared_ptr<FileState> Clone(const std::shared_ptr<FileState> &state);
  static std::shared_ptr<FileState> Clone2Ptr(const FileState &state);

  // Every persistent field except the calculated check values.
  bool operator==(const FileState &other) const;
  bool operator!=(const FileState &other) const { return !(*this == other); }

  const std::string &GetActualFileName() const { return actualFileName; }
  // Also drops the reference values and every check: the file must be checked again.
  void SetActualFileName(const std::string &name);
  void SetActualFileName(const char *name);
  const std::string &GetReportedFileName() const { return reportedFileName; }
  void SetReportedFileName(const std::string &name);
  void SetReportedFileName(const char *name);
  uint32_t GetFileID() const { return fileID; }
  void SetFileID(uint32_t id);
  void SetFileIDToDefault() { SetFileID(defaultFileID); }
  uint32_t GetFileSize() const { return fileSize; }
  void SetFileSize(uint32_t size);
  const boost::posix_time::ptime &GetCreationTime() const { return creationTime; }
  void SetCreationTime(const boost::posix_time::ptime &time);
  const boost::posix_time::ptime &GetModifiedTime() const { return modifiedTime; }
  void SetModifiedTime(const boost::posix_time::ptime &time);
  bool GetFileChecked() const { return fileWasChecked; }
  void SetFileChecked(bool checked);
  bool GetReadOnly() const { return fileReadOnly; }
  void SetReadOnly(bool readOnly);
  bool GetFirstCheckIncomplete() const { return firstCheckIncomplete; }

  // The reference values: FileCheckValuesNotEstablished until they are set.
  const CRC16 &GetCRC() const;
  const MD5::Entity &GetMD5() const;
  bool GetCRCSet() const { return crcSet; }
  bool GetMD5Set() const { return md5Set; }
  void SetCRC(const CRC16 &value);
  void SetMD5(const MD5::Entity &value);
  // Sets both reference values without marking the state changed.
  void AssignFileChecks(const CRC16 &crcValue, const MD5::Entity &md5Value);
  // The values of the last check: FileHasNotBeenChecked unless the file is checked.
  const CRC16 &GetCalculatedCRC() const;
  const MD5::Entity &GetCalculatedMD5() const;

  // Whether a persistent field changed since the controller last took the flag over.
  bool GetChanged() const { return changed; }
  void ClearChanged() { changed = false; }

  // Writes data at offset; FileBoundsError past the file's end; a read-only file refuses
  // writes once its first check has passed.
  void WriteFile(const std::string &storageDirectory, uint32_t offset,
                 const TarvoFramework::ByteArray &data);
  // Up to maxLength bytes from offset; with requireChecked only from a checked file.
  void ReadFile(TarvoFramework::ByteArray &out, const std::string &storageDirectory,
                uint32_t offset, uint32_t maxLength, bool requireChecked);
  // Calculates CRC and MD5 of the content and compares them with the reference values; the
  // calculated values are kept also when the check fails.
  void CheckFile(const std::string &storageDirectory);

  // The full path of an actual name in the directory, with the checks asked for:
  // MissingSCDirectory, CannotCreateFileExists, CannotOverwriteReadOnly, FileNotFound.
  static std::string GetActualFilePath(const std::string &storageDirectory,
                                       const std::string &actualName, bool readOnly, bool mustExist,
                                       bool checkExisting, bool mayReplace, bool writable);
  std::string GetActualFilePath(const std::string &storageDirectory, bool mustExist,
                                bool checkExisting, bool mayReplace, bool ignoreReadOnly) const;

  // The reported name for an actual name, permuted until the index does not hold it.
  static std::string SuggestReportedFileName(const std::string &actualName,
                                             const StorageController::NameIndex &reportedNames);
  // The file-system name of a reported name; with permute, one not on disk.
  static std::string SuggestActualFileName(const std::string &reportedName,
                                           const std::string &storageDirectory, bool permute);
  // The first permutation of the reported name's file-system form not on disk.
  static std::string PermuteFileName(const std::string &reportedName,
                                     const std::string &storageDirectory);
  // The stem (4 characters of the base, '_'-padded) and n in base 36 in 4 digits, with the
  // extension; false when n is negative or needs more digits.
  static bool PermutedFileName(const std::string &base, const std::string &extension, long n,
                               std::string &output);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("actualFileName", actualFileName);
    archive &make_nvp("reportedFileName", reportedFileName);
    archive &make_nvp("fileID", fileID);
    archive &make_nvp("fileSize", fileSize);
    archive &make_nvp("creationTime", creationTime);
    archive &make_nvp("modifiedTime", modifiedTime);
    archive &make_nvp("fileWasChecked", fileWasChecked);
    archive &make_nvp("fileReadOnly", fileReadOnly);
    archive &make_nvp("crc", crc);
    archive &make_nvp("crcSet", crcSet);
    archive &make_nvp("crcCalc", crcCalc);
    archive &make_nvp("crcCalcSet", crcCalcSet);
    archive &make_nvp("md5", md5);
    archive &make_nvp("md5Set", md5Set);
    archive &make_nvp("md5Calc", md5Calc);
    archive &make_nvp("md5CalcSet", md5CalcSet);
    archive &make_nvp("firstCheckIncomplete", firstCheckIncomplete);
  }

  template <class T> void Change(T &field, const T &value) {
    if (field == value)
      return;
    field = value;
    changed = true;
  }
  void ZeroFill(int fd, const std::string &path);

  std::string actualFileName;
  std::string reportedFileName;
  uint32_t fileID = defaultFileID;
  uint32_t fileSize = 0;
  boost::posix_time::ptime creationTime;
  boost::posix_time::ptime modifiedTime;
  bool fileWasChecked = false;
  bool fileReadOnly = false;
  CRC16 crc;
  bool crcSet = false;
  CRC16 crcCalc;
  bool crcCalcSet = false;
  MD5::Entity md5;
  bool md5Set = false;
  MD5::Entity md5Calc;
  bool md5CalcSet = false;
  bool firstCheckIncomplete = true;

  bool changed = false; // not persisted
};

} // namespace Brinewright::Hostlink
