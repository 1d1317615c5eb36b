#include "HostlinkLib/store/StorageControllerFileState.h"

#include "HostlinkLib/codec/FormatMessage.h"
#include "HostlinkLib/codec/ReportedFileNames.h"

#include "HostlinkLib/store/QuotedPath.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

namespace Brinewright::Hostlink {

using FileState = StorageController::FileState;
using TarvoFramework::ByteArray;

#define THROW(Class, message) DoThrow<Class>(__FILE__, __LINE__, message)
#define THROW_PATH(Class, path, message)                                                           \
  throw Class(path, FormatMessage(__FILE__, __LINE__, message))
#define THROW_IO(error, path, message)                                                             \
  throw FileIOError(error, path, FormatMessage(__FILE__, __LINE__, message))

namespace {

// A file descriptor closed on every path; opening repeats while a signal interrupts it.
class Descriptor {
public:
  Descriptor(const std::string &path, int flags, mode_t mode = 0) {
    do
      fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    openError = errno;
  }
  ~Descriptor() {
    if (fd >= 0)
      ::close(fd);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;

  bool IsOpen() const { return fd >= 0; }
  void Close() {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }

  int fd = -1;
  int openError = 0;
};

bool Seek(int fd, uint32_t offset) {
  off_t result;
  do
    result = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  while (result < 0 && errno == EINTR);
  return result >= 0;
}

// Checks that the stored file opened and moves it to offset, with the texts that block reads
// and writes report.
void PositionAt(const Descriptor &file, const std::string &path, uint32_t offset) {
  if (!file.IsOpen()) {
    if (file.openError == ENOENT)
      THROW(FileState::FileNotFound, "open() reported file not found for fullPath='" + path + "'");
    throw FileState::FileIOError(
        file.openError, path,
        FormatMessage(__FILE__, __LINE__, "open() failed for fullPath='" + path + "'"));
  }
  if (!Seek(file.fd, offset))
    throw FileState::FileIOError(
        errno, path,
        FormatMessage(__FILE__, __LINE__,
                      "lseek() to offset " + std::to_string(offset) + " in " + path + " failed"));
}

// Any kind of file counts as existing; a status that cannot be read does not.
bool PathExists(const std::string &path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

boost::posix_time::ptime NowUTC() {
  return boost::posix_time::from_time_t(std::time(nullptr));
}

// Pieces of a name split at dots, a run of dots counting as one separator.
std::vector<std::string> SplitAtDots(const std::string &name) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : name) {
    if (c != '.') {
      piece += c;
      continue;
    }
    if (!piece.empty())
      pieces.push_back(piece);
    piece.clear();
  }
  if (!piece.empty())
    pieces.push_back(piece);
  return pieces;
}

// Cut to width, stripped, inner spaces replaced by '_'.
std::string NamePart(const std::string &piece, std::string::size_type width) {
  std::string part = boost::algorithm::trim_copy(piece.substr(0, width));
  std::replace(part.begin(), part.end(), ' ', '_');
  return part;
}

std::string JoinName(const std::string &base, const std::string &extension) {
  return extension.empty() ? base : base + "." + extension;
}

} // namespace

FileState::FileState(const FileState &other)
    : actualFileName(other.actualFileName), reportedFileName(other.reportedFileName),
      fileID(other.fileID), fileSize(other.fileSize), creationTime(other.creationTime),
      modifiedTime(other.modifiedTime), fileWasChecked(other.fileWasChecked),
      fileReadOnly(other.fileReadOnly), crc(other.crc), crcSet(other.crcSet),
      crcCalc(other.crcCalc), crcCalcSet(other.crcCalcSet), md5(other.md5), md5Set(other.md5Set),
      md5Calc(other.md5Calc), md5CalcSet(other.md5CalcSet),
      firstCheckIncomplete(other.firstCheckIncomplete) {}

FileState &FileState::operator=(const FileState &other) {
  actualFileName = other.actualFileName;
  reportedFileName = other.reportedFileName;
  fileID = other.fileID;
  fileSize = other.fileSize;
  creationTime = other.creationTime;
  modifiedTime = other.modifiedTime;
  fileWasChecked = other.fileWasChecked;
  fileReadOnly = other.fileReadOnly;
  crc = other.crc;
  crcSet = other.crcSet;
  crcCalc = other.crcCalc;
  crcCalcSet = other.crcCalcSet;
  md5 = other.md5;
  md5Set = other.md5Set;
  md5Calc = other.md5Calc;
  md5CalcSet = other.md5CalcSet;
  firstCheckIncomplete = other.firstCheckIncomplete;
  changed = true;
  return *this;
}

FileState::FileState(StorageController &controller, const std::string &reportedName,
                     uint32_t fileID, uint32_t fileSize,
                     const boost::posix_time::ptime &creationTime,
                     const boost::posix_time::ptime &modifiedTime, bool readOnly, const CRC16 &crc,
                     const MD5::Entity &md5, bool overwrite)
    : reportedFileName(reportedName), fileID(fileID), fileSize(fileSize),
      creationTime(creationTime), modifiedTime(modifiedTime), fileReadOnly(readOnly), crc(crc),
      crcSet(true), md5(md5), md5Set(true) {
  std::unique_lock<StorageController> lock(controller);
  const std::string &directory = controller.GetConfig().GetStorageDirectoryName();
  actualFileName = SuggestActualFileName(reportedName, directory, true);
  const std::string path = GetActualFilePath(directory, false, true, overwrite, true);

  Descriptor file(path, O_RDWR | O_CREAT | (overwrite ? O_TRUNC : O_EXCL), 0600);
  if (!file.IsOpen()) {
    if (file.openError == EEXIST)
      THROW(CannotCreateFileExists, "Actual file exists at '" + path + "' (2)");
    THROW_IO(file.openError, path, "Failed to create file using open()");
  }
  try {
    ZeroFill(file.fd, path);
  } catch (...) {
    file.Close();
    ::unlink(path.c_str());
    throw;
  }
}

void FileState::ZeroFill(int fd, const std::string &path) {
  static const char zeros[512] = {};
  for (uint32_t done = 0; done < fileSize;) {
    const size_t count = std::min<uint32_t>(sizeof zeros, fileSize - done);
    ssize_t written;
    for (;;) {
      written = ::write(fd, zeros, count);
      if (written >= 0 || errno != EINTR)
        break;
      if (!Seek(fd, done))
        THROW_IO(errno, path, "Failed to write to file during initialization");
    }
    if (written < 0)
      THROW_IO(errno, path, "Failed to write to file during initialization");
    if (static_cast<size_t>(written) < count)
      THROW_PATH(FileSystemFull, path, "Filesystem full during file initialization");
    done += static_cast<uint32_t>(written);
  }
}

FileState::FileState(StorageController &controller, const std::string &actualName, bool readOnly)
    : actualFileName(actualName), fileReadOnly(readOnly) {
  std::unique_lock<StorageController> lock(controller);
  const std::string &directory = controller.GetConfig().GetStorageDirectoryName();
  if (controller.byActualName.count(actualName) != 0)
    THROW(CannotCreateFileExists, "A file with actualFileName='" + actualName +
                                      "' already exists in the storage controller at " + directory);
  const std::string path =
      GetActualFilePath(directory, actualName, readOnly, true, false, false, false);
  struct stat status {};
  int result;
  do
    result = ::stat(path.c_str(), &status);
  while (result != 0 && errno == EINTR);
  if (result != 0)
    THROW_IO(errno, path, "stat() failed for fullPath='" + path + "'");

  fileSize = static_cast<uint32_t>(status.st_size);
  creationTime = modifiedTime = boost::posix_time::from_time_t(status.st_mtime);
  reportedFileName = SuggestReportedFileName(actualName, controller.byReportedName);

  CRC16 calculatedCRC;
  calculatedCRC.AddFileContent(path);
  MD5 digest;
  digest.AppendFileContent(path);
  crc = crcCalc = calculatedCRC;
  md5 = md5Calc = digest.Final(true);
  crcSet = crcCalcSet = md5Set = md5CalcSet = true;
  fileWasChecked = true;
  firstCheckIncomplete = false;
}

std::shared_ptr<FileState> FileState::Clone(const std::shared_ptr<FileState> &state) {
  return std::make_shared<FileState>(*state);
}

std::shared_ptr<FileState> FileState::Clone2Ptr(const FileState &state) {
  return std::make_shared<FileState>(state);
}

bool FileState::operator==(const FileState &other) const {
  return actualFileName == other.actualFileName && reportedFileName == other.reportedFileName &&
         fileID == other.fileID && fileSize == other.fileSize &&
         creationTime == other.creationTime && modifiedTime == other.modifiedTime &&
         fileWasChecked == other.fileWasChecked && fileReadOnly == other.fileReadOnly &&
         crc == other.crc && crcSet == other.crcSet && md5 == other.md5 && md5Set == other.md5Set &&
         firstCheckIncomplete == other.firstCheckIncomplete;
}

void FileState::SetActualFileName(const std::string &name) {
  Change(actualFileName, name);
  Change(fileWasChecked, false);
  Change(crcSet, false);
  Change(md5Set, false);
  Change(firstCheckIncomplete, true);
}

void FileState::SetActualFileName(const char *name) {
  if (!name)
    THROW(std::invalid_argument, "SetActualFileName newValue is NULL");
  SetActualFileName(std::string(name));
}

void FileState::SetReportedFileName(const std::string &name) {
  Change(reportedFileName, name);
}

void FileState::SetReportedFileName(const char *name) {
  if (!name)
    THROW(std::invalid_argument, "SetReportedFileName newValue is NULL");
  SetReportedFileName(std::string(name));
}

void FileState::SetFileID(uint32_t id) {
  Change(fileID, id);
}
void FileState::SetFileSize(uint32_t size) {
  Change(fileSize, size);
}
void FileState::SetCreationTime(const boost::posix_time::ptime &time) {
  Change(creationTime, time);
}
void FileState::SetModifiedTime(const boost::posix_time::ptime &time) {
  Change(modifiedTime, time);
}
void FileState::SetFileChecked(bool checked) {
  Change(fileWasChecked, checked);
}
void FileState::SetReadOnly(bool readOnly) {
  Change(fileReadOnly, readOnly);
}

const CRC16 &FileState::GetCRC() const {
  if (!crcSet)
    THROW(FileCheckValuesNotEstablished, "File CRC check value not set yet");
  return crc;
}

const MD5::Entity &FileState::GetMD5() const {
  if (!md5Set)
    THROW(FileCheckValuesNotEstablished, "File MD5 check value not set yet");
  return md5;
}

void FileState::SetCRC(const CRC16 &value) {
  Change(crc, value);
  Change(crcSet, true);
}

void FileState::SetMD5(const MD5::Entity &value) {
  Change(md5, value);
  Change(md5Set, true);
}

void FileState::AssignFileChecks(const CRC16 &crcValue, const MD5::Entity &md5Value) {
  crc = crcValue;
  md5 = md5Value;
  crcSet = md5Set = true;
}

const CRC16 &FileState::GetCalculatedCRC() const {
  if (!fileWasChecked)
    THROW(FileHasNotBeenChecked, "File has not been checked, so calculated CRC is not available");
  return crcCalc;
}

const MD5::Entity &FileState::GetCalculatedMD5() const {
  if (!fileWasChecked)
    THROW(FileHasNotBeenChecked, "File has not been checked, so calculated MD5 is not available");
  return md5Calc;
}

void FileState::WriteFile(const std::string &storageDirectory, uint32_t offset,
                          const ByteArray &data) {
  const std::string path = GetActualFilePath(storageDirectory, true, true, true, false);
  if (uint64_t(offset) + data.size() > fileSize)
    THROW(FileBoundsError, "Cannot write " + std::to_string(data.size()) + " bytes at offset " +
                               std::to_string(offset) + ", which would exceed the file size (" +
                               std::to_string(fileSize) + ") for " + path);
  if (data.empty())
    return;

  Descriptor file(path, O_RDWR);
  PositionAt(file, path, offset);
  ssize_t written;
  do
    written = ::write(file.fd, data.data(), data.size());
  while (written < 0 && errno == EINTR);
  const int error = errno;
  file.Close();

  if (!firstCheckIncomplete)
    Change(modifiedTime, NowUTC());
  Change(fileWasChecked, false);
  if (written < 0)
    THROW_IO(error, path, "write() to '" + path + "' offset " + std::to_string(offset) + " failed");
  if (static_cast<size_t>(written) < data.size())
    THROW_PATH(FileSystemFull, path,
               "Write at offset " + std::to_string(offset) + " wrote " + std::to_string(written) +
                   " bytes; but " + std::to_string(data.size()) + " were expected");
}

void FileState::ReadFile(ByteArray &out, const std::string &storageDirectory, uint32_t offset,
                         uint32_t maxLength, bool requireChecked) {
  out.clear();
  const std::string path = GetActualFilePath(storageDirectory, true, false, false, false);
  if (!(offset < fileSize || (offset == 0 && fileSize == 0)))
    THROW(FileBoundsError,
          "Cannot read beyond the file size (" + std::to_string(fileSize) + ") for " + path);
  if (requireChecked && !fileWasChecked)
    THROW(FileHasNotBeenChecked,
          "Read from '" + path + "' was requested, but the file has not been checked");
  const uint32_t count = std::min(fileSize - offset, maxLength);
  if (count == 0)
    return;

  Descriptor file(path, O_RDONLY);
  PositionAt(file, path, offset);
  out.resize(count);
  ssize_t got;
  do
    got = ::read(file.fd, out.data(), count);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int error = errno;
    out.clear();
    THROW_IO(error, path,
             "read() from '" + path + "' offset " + std::to_string(offset) + " failed");
  }
  out.resize(static_cast<size_t>(got));
  if (static_cast<uint32_t>(got) < count)
    THROW(FileBoundsError, "Read at offset " + std::to_string(offset) + " returned " +
                               std::to_string(got) + " bytes; but " + std::to_string(count) +
                               " bytes were expected");
}

void FileState::CheckFile(const std::string &storageDirectory) {
  Change(fileWasChecked, false);
  if (!crcSet)
    THROW(FileCheckValuesNotEstablished, "CRC check value was not set");
  if (!md5Set)
    THROW(FileCheckValuesNotEstablished, "MD5 check value was not set");
  const std::string path = GetActualFilePath(storageDirectory, true, false, false, false);

  CRC16 calculatedCRC;
  try {
    calculatedCRC.AddFileContent(path);
  } catch (const std::runtime_error &error) {
    THROW(FileCRCCheckError,
          std::string("StorageController::FileState::CheckFile caught exception during CRC "
                      "check: ") +
              error.what());
  }
  Change(crcCalc, calculatedCRC);
  Change(crcCalcSet, true);

  MD5 digest;
  try {
    digest.AppendFileContent(path);
  } catch (const std::runtime_error &error) {
    THROW(FileMD5CheckError,
          std::string("StorageController::FileState::CheckFile caught exception during MD5 "
                      "check: ") +
              error.what());
  }
  Change(md5Calc, digest.Final(true));
  Change(md5CalcSet, true);

  if (crc != crcCalc)
    THROW(FileCRCCheckError,
          "CRC check failed: ref=" + crc.ToString() + " file=" + crcCalc.ToString());
  if (md5 != md5Calc) {
    std::ostringstream text;
    text << "MD5 check failed: ref=" << md5 << " file=" << md5Calc;
    THROW(FileMD5CheckError, text.str());
  }
  Change(fileWasChecked, true);
  Change(firstCheckIncomplete, false);
}

std::string FileState::GetActualFilePath(const std::string &storageDirectory,
                                         const std::string &actualName, bool readOnly,
                                         bool mustExist, bool checkExisting, bool mayReplace,
                                         bool writable) {
  if (!PathExists(storageDirectory))
    THROW_PATH(MissingSCDirectory, storageDirectory,
               "Storage controller directory '" + storageDirectory + "' does not exist");
  const std::string path = actualName.empty()
                               ? storageDirectory
                               : (std::filesystem::path(storageDirectory) / actualName).string();
  const bool exists = PathExists(path);
  if (exists && checkExisting) {
    if (!mayReplace)
      THROW(CannotCreateFileExists, "A file already exists at " + QuotedPath(path));
    if (readOnly && !writable)
      THROW(CannotOverwriteReadOnly, "A read-only file already exists at " + QuotedPath(path));
  }
  if (!exists && mustExist)
    THROW(FileNotFound, "No file exists at " + QuotedPath(path));
  return path;
}

std::string FileState::GetActualFilePath(const std::string &storageDirectory, bool mustExist,
                                         bool checkExisting, bool mayReplace,
                                         bool ignoreReadOnly) const {
  return GetActualFilePath(storageDirectory, actualFileName, fileReadOnly, mustExist, checkExisting,
                           mayReplace, ignoreReadOnly || firstCheckIncomplete);
}

bool FileState::PermutedFileName(const std::string &base, const std::string &extension, long n,
                                 std::string &output) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr long limit = 36L * 36 * 36 * 36;
  if (n < 0 || n >= limit)
    return false;
  std::string stem = base.size() > 4 ? base.substr(0, 4) : base;
  stem.resize(4, '_');
  std::string counter(4, '0');
  for (int at = 3; at >= 0; --at, n /= 36)
    counter[at] = digits[n % 36];
  output = JoinName(stem + counter, extension);
  return true;
}

std::string FileState::PermuteFileName(const std::string &reportedName,
                                       const std::string &storageDirectory) {
  const std::string realName = FCCMessage::ReportedStrToRealName(reportedName);
  const std::vector<std::string> pieces = SplitAtDots(realName);
  if (pieces.empty() || pieces.size() > 2)
    THROW(std::invalid_argument, "PermuteFileName: real file name '" + realName +
                                     "' from reported name '" + reportedName +
                                     "' count not be broken into base name and extension");
  const std::string extension = pieces.size() == 2 ? pieces[1] : "";
  std::string candidate;
  for (long n = 0; PermutedFileName(pieces[0], extension, n, candidate); ++n) {
    try {
      GetActualFilePath(storageDirectory, candidate, false, false, true, false, false);
      return candidate;
    } catch (const CannotCreateFileExists &) {
      // on disk: try the next one
    }
  }
  THROW(std::invalid_argument, "PermuteFileName: failed to find an unused permutation");
}

std::string FileState::SuggestActualFileName(const std::string &reportedName,
                                             const std::string &storageDirectory, bool permute) {
  if (!PathExists(storageDirectory))
    THROW_PATH(MissingSCDirectory, storageDirectory,
               "SC directory '" + QuotedPath(storageDirectory) + "' does not exist");
  const std::string candidate = FCCMessage::ReportedStrToRealName(reportedName);
  if (permute && PathExists((std::filesystem::path(storageDirectory) / candidate).string()))
    return PermuteFileName(reportedName, storageDirectory);
  return candidate;
}

std::string FileState::SuggestReportedFileName(const std::string &actualName,
                                               const StorageController::NameIndex &reportedNames) {
  const std::vector<std::string> pieces = SplitAtDots(actualName);
  if (pieces.empty())
    THROW(std::invalid_argument, "Empty string passed to SuggestReportedFileName");
  const std::string base = NamePart(pieces[0], 8);
  const std::string extension = pieces.size() >= 2 ? NamePart(pieces[1], 3) : "";
  std::string candidate = JoinName(base, extension);
  for (long n = 0; reportedNames.count(FCCMessage::RealNameToReportedStr(candidate)) != 0; ++n)
    if (!PermutedFileName(base, extension, n, candidate))
      THROW(std::invalid_argument, "SuggestReportedFileName: failed to find an unused permutation");
  return FCCMessage::RealNameToReportedStr(candidate);
}

} // namespace Brinewright::Hostlink
