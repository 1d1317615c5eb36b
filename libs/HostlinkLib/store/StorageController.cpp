/*
 * Manages a directory of stored files through a list of file states that is saved as XML.
 * fileStates is the master list; four indexes, by actual name, reported name, file ID and modified
 * time, point at the same objects and have to change together with it. Enter adds a state to the
 * indexes and Unlink takes it out of list, indexes and disk. Operations hold the controller's own
 * recursive lock and set stateChanged when the list needs saving. The outermost unlock then writes
 * the state file, so nested calls cause one write at most.
 */
#include "HostlinkLib/store/StorageController.h"

#include "HostlinkLib/codec/FormatMessage.h"
#include "HostlinkLib/store/StorageControllerFileState.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/settings/ReplacementFile.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace Brinewright::Hostlink {

using FileState = StorageController::FileState;
using TarvoFramework::ByteArray;

namespace {

// Used for both writing and reading, so renaming it would make state files already on disk
// unreadable.
const char *const stateListElement = "fileStateList";

// 0, or the errno of the failure.
int RemoveFile(const std::string &path) {
  int result;
  do
    result = ::unlink(path.c_str());
  while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// True for an empty name and for one of spaces only; a tab counts as a real character.
bool IsBlank(const std::string &name) {
  return name.find_first_not_of(' ') == std::string::npos;
}

} // namespace

StorageController::StorageController(const Config &config, TarvoFramework::Logger &logger)
    : config(config), logger(logger) {
  std::ifstream stream(config.GetStateFileName());
  // A state file that cannot be opened, as on a first start, is no error: the list just stays
  // empty.
  if (stream.is_open()) {
    try {
      boost::archive::xml_iarchive archive(stream);
      archive >> boost::serialization::make_nvp(stateListElement, fileStates);
    } catch (const std::runtime_error &error) {
      // Loading may have added some states before it threw, so they are dropped. Boost's
      // archive_exception derives directly from std::exception, which is why parse errors pass
      // this handler and reach the next one.
      fileStates.clear();
      logger.Write(TarvoFramework::Logger::LT_ERROR,
                   ("Could not read the state file '" + config.GetStateFileName() +
                    "' of the file store; it starts empty: " + error.what())
                       .c_str());
    } catch (const std::exception &error) {
      // A file the archive cannot parse stops the store rather than be overwritten.
      logger.Write(TarvoFramework::Logger::LT_ERROR,
                   ("Could not read the state file '" + config.GetStateFileName() +
                    "' of the file store: " + error.what())
                       .c_str());
      throw;
    }
  }
  // Only the list is saved, so the indexes have to be rebuilt from it after loading.
  RescanFileStateList();
}

StorageController::~StorageController() = default;

// Together with try_lock and unlock this makes the controller itself usable with std::unique_lock.
// nesting is raised only once the mutex is held, so the mutex protects it too.
void StorageController::lock() {
  mutex.lock();
  ++nesting;
}

bool StorageController::try_lock() {
  if (!mutex.try_lock())
    return false;
  ++nesting;
  return true;
}

void StorageController::unlock() {
  // Only a holder may look at the count; a thread without the lock finds it held elsewhere.
  if (!mutex.try_lock())
    DoThrow<std::runtime_error>(__FILE__, __LINE__, "Unlocking instance with a zero nesting level");
  // Gives back the extra level taken by the try_lock above, also when the check below throws. With
  // nesting at 2 the mutex is held three times here; the explicit unlock and this guard bring it
  // down to one.
  std::lock_guard<std::recursive_mutex> probe(mutex, std::adopt_lock);
  if (nesting == 0)
    DoThrow<std::runtime_error>(__FILE__, __LINE__, "Unlocking instance with a zero nesting level");
  // Saving happens while the mutex is still held, so no other thread can change the list during
  // the write.
  if (--nesting == 0)
    UpdateStateFile();
  mutex.unlock();
}

// The file is replaced whole, so a crash or power cut leaves the previous list readable.
void StorageController::UpdateStateFile() {
  if (!stateChanged)
    return;
  // Failures are logged and not passed on, because unlock mostly runs in a unique_lock destructor,
  // where an escaping exception would end the program.
  try {
    std::ostringstream text;
    {
      // The archive writes its closing tags in its destructor, so it has to go out of scope before
      // text.str() is taken.
      boost::archive::xml_oarchive archive(text);
      archive << boost::serialization::make_nvp(stateListElement, fileStates);
    }
    TarvoFramework::ReplacementFile::Replace(config.GetStateFileName(), text.str());
    // Reached only after the replacement succeeded.
    stateChanged = false;
  } catch (const std::exception &error) {
    // Kept out of date: the next outermost unlock tries again.
    logger.Write(TarvoFramework::Logger::LT_ERROR,
                 ("Could not write the state file '" + config.GetStateFileName() +
                  "' of the file store: " + error.what())
                     .c_str());
  }
}

void StorageController::RescanFileStateList() {
  std::unique_lock<StorageController> lock(*this);
  byActualName.clear();
  byReportedName.clear();
  byFileID.clear();
  byTime.clear();
  for (const FileStatePtr &state : fileStates)
    Enter(state);
}

// A later state with the same key takes the index entry.
void StorageController::Enter(const FileStatePtr &state) {
  byActualName[state->GetActualFileName()] = state;
  byReportedName[state->GetReportedFileName()] = state;
  // States with the default ID are left out of this index, so many files can exist without an ID
  // of their own.
  if (state->GetFileID() != FileState::defaultFileID)
    byFileID[state->GetFileID()] = state;
  // The name is part of the key so that files modified at the same moment keep separate entries.
  byTime[{state->GetModifiedTime(), state->GetActualFileName()}] = state;
}

// Moves the change mark from the state to the controller, where the outermost unlock looks for it.
void StorageController::TakeOverChanged(FileState &state) {
  if (!state.GetChanged())
    return;
  state.ClearChanged();
  stateChanged = true;
}

StorageController::FileStatePtr StorageController::GetSingleMatch(uint32_t fileID,
                                                                  const std::string &name) {
  // The ID is tried first and the name only when the ID finds nothing, so an unknown ID with a
  // known reported name still returns that file. The default ID is never indexed and so leads
  // straight to the name. Takes no lock; the callers here hold it already.
  const auto byID = byFileID.find(fileID);
  if (byID != byFileID.end())
    return byID->second;
  if (!IsBlank(name)) {
    const auto byName = byReportedName.find(name);
    if (byName != byReportedName.end())
      return byName->second;
  }
  DoThrow<FileState::FileNotFound>(__FILE__, __LINE__,
                                   "Could not find fileID=0x" + TarvoFramework::HexText(fileID, 8) +
                                       " fileName='" + name + "'");
}

void StorageController::CreateFile(const FileState &state, bool overwrite) {
  std::unique_lock<StorageController> lock(*this);
  const TimeKey timeKey{state.GetModifiedTime(), state.GetActualFileName()};
  const bool withID = state.GetFileID() != FileState::defaultFileID;

  // The matches in the order they are looked for, with the key's name and value.
  const auto matches = [&] {
    std::vector<std::pair<FileStatePtr, std::string>> found;
    const auto add = [&](const auto &index, const auto &key, const std::string &text) {
      const auto it = index.find(key);
      if (it != index.end())
        found.emplace_back(it->second, text);
    };
    if (withID)
      add(byFileID, state.GetFileID(), "File ID=" + TarvoFramework::HexText(state.GetFileID(), 8));
    add(byActualName, state.GetActualFileName(), "Actual File Name=" + state.GetActualFileName());
    add(byReportedName, state.GetReportedFileName(),
        "Reported File Name=" + state.GetReportedFileName());
    std::ostringstream time;
    time << "Modified Date And Name=<" << boost::posix_time::to_simple_string(timeKey.first) << ","
         << timeKey.second << ">";
    add(byTime, timeKey, time.str());
    return found;
  };

  // Decides on refusal before anything in the store is touched. The handler deletes the file on
  // disk only if no entry has the same actual name, since otherwise the file belongs to that
  // entry.
  try {
    const auto found = matches();
    if (!found.empty()) {
      const std::string text = "A file with " + found.front().second +
                               " already exists in storage controller at " +
                               config.GetStorageDirectoryName();
      if (!overwrite)
        DoThrow<FileState::CannotCreateFileExists>(__FILE__, __LINE__, text);
      if (found.front().first->GetReadOnly())
        DoThrow<FileState::CannotOverwriteReadOnly>(__FILE__, __LINE__, text);
    }
  } catch (const std::runtime_error &) {
    // The refused file was created for this command only: leave no zero-filled orphan.
    if (state.GetFirstCheckIncomplete() && byActualName.count(state.GetActualFileName()) == 0)
      RemoveFile(
          state.GetActualFilePath(config.GetStorageDirectoryName(), false, false, false, true));
    throw;
  }
  // The keys can match up to four different states, so the search is repeated after each removal.
  // If the ID matches one file and the reported name another, the first pass unlinks one, the
  // second the other, and the third search finds nothing.
  for (auto match = matches(); !match.empty(); match = matches())
    Unlink(match.front().first, false);

  // The list holds a clone, so the object the caller passed in is not the one entered.
  const FileStatePtr entered = FileState::Clone2Ptr(state);
  stateChanged = true;
  fileStates.push_back(entered);
  try {
    // Enter may fail after filling some of the indexes. Unlink erases just the entries that point
    // at this state, so it can also undo a half-finished Enter.
    Enter(entered);
  } catch (...) {
    Unlink(entered, false);
    throw;
  }
}

void StorageController::AddFile(const std::string &actualName, uint32_t fileID) {
  std::unique_lock<StorageController> lock(*this);
  // Only a clash of IDs is refused. The default ID is exempt, as it may be shared by many files.
  if (fileID != FileState::defaultFileID && byFileID.count(fileID) != 0)
    DoThrow<FileState::CannotCreateFileExists>(
        __FILE__, __LINE__,
        "A file with fileID=" + TarvoFramework::HexText(fileID, 8) +
            " already exists in storage controller at " + config.GetStorageDirectoryName());
  const FileStatePtr state = std::make_shared<FileState>(*this, actualName, false);
  state->SetFileID(fileID);
  // The new state's own mark is not needed, because the controller's flag is set directly.
  state->ClearChanged();
  stateChanged = true;
  fileStates.push_back(state);
  try {
    Enter(state);
  } catch (...) {
    Unlink(state, false);
    throw;
  }
}

// Remembers the modified time before an operation; the destructor then moves the byTime entry if
// the time has changed, whether the operation returned or threw.
StorageController::DateTimeRelinker::DateTimeRelinker(StorageController &controller,
                                                      const FileStatePtr &state)
    : controller(controller), state(state), previousTime(state->GetModifiedTime()) {}

StorageController::DateTimeRelinker::~DateTimeRelinker() {
  controller.DateTimeRelink(state, previousTime);
}

void StorageController::DateTimeRelink(const FileStatePtr &state,
                                       const boost::posix_time::ptime &previousTime) {
  if (state->GetModifiedTime() == previousTime)
    return;
  // The time is part of the key, so the entry has to be moved. It is put back only if one was
  // found under the old key, so a state absent from the index is not added.
  if (byTime.erase({previousTime, state->GetActualFileName()}) != 0)
    byTime[{state->GetModifiedTime(), state->GetActualFileName()}] = state;
  stateChanged = true;
}

void StorageController::WriteFile(uint32_t fileID, const std::string &reportedName, uint32_t offset,
                                  const ByteArray &data) {
  std::unique_lock<StorageController> lock(*this);
  const FileStatePtr state = GetSingleMatch(fileID, reportedName);
  // Declared after the lock and therefore destroyed before it, so the index is corrected and
  // stateChanged set before the unlock saves the list.
  DateTimeRelinker relinker(*this, state);
  try {
    state->WriteFile(config.GetStorageDirectoryName(), offset, data);
  } catch (...) {
    // A write that fails may already have changed the state, so its mark is taken over on this
    // path too.
    TakeOverChanged(*state);
    throw;
  }
  TakeOverChanged(*state);
}

void StorageController::ReadFile(ByteArray &out, const std::string &reportedName, uint32_t offset,
                                 uint32_t length) {
  std::unique_lock<StorageController> lock(*this);
  // The default ID matches no index entry, which makes this a lookup by reported name alone.
  const FileStatePtr state = GetSingleMatch(FileState::defaultFileID, reportedName);
  state->ReadFile(out, config.GetStorageDirectoryName(), offset, length, true);
  TakeOverChanged(*state);
}

void StorageController::ReadFile(ByteArray &out, uint32_t fileID, uint32_t offset,
                                 uint32_t length) {
  std::unique_lock<StorageController> lock(*this);
  const FileStatePtr state = GetSingleMatch(fileID, "");
  state->ReadFile(out, config.GetStorageDirectoryName(), offset, length, true);
  TakeOverChanged(*state);
}

void StorageController::DeleteFile(uint32_t fileID, const std::string &reportedName, bool force) {
  std::unique_lock<StorageController> lock(*this);
  const FileStatePtr state = GetSingleMatch(fileID, reportedName);
  // force overrides the read-only flag only; an unknown file still throws.
  if (state->GetReadOnly() && !force)
    DoThrow<FileState::CannotOverwriteReadOnly>(__FILE__, __LINE__,
                                                "Could not delete file with ID=0x" +
                                                    TarvoFramework::HexText(fileID, 8) +
                                                    " fileName='" + reportedName + "'");
  // Errors from the disk are not reported, so the entry goes away even if its file is already
  // missing.
  Unlink(state, false);
}

// state must not be a reference to the pointer held in fileStates or in an index, because the
// erase would destroy it while it is still in use.
void StorageController::Unlink(const FileStatePtr &state, bool reportErrors) {
  std::unique_lock<StorageController> lock(*this);
  std::string path;
  for (auto it = fileStates.begin(); it != fileStates.end(); ++it) {
    if (*it != state)
      continue;
    // Filled in only for a state found in the list. For one that was removed earlier the path
    // stays empty and the disk is left alone.
    path = state->GetActualFilePath(config.GetStorageDirectoryName(), false, true, true, true);
    fileStates.erase(it);
    stateChanged = true;
    break;
  }
  // Another state with the same key may have taken over the index entry, so it is erased only if
  // it still points at this one.
  const auto eraseIfSame = [&](auto &index, const auto &key) {
    const auto it = index.find(key);
    if (it != index.end() && it->second == state)
      index.erase(it);
  };
  eraseIfSame(byActualName, state->GetActualFileName());
  eraseIfSame(byReportedName, state->GetReportedFileName());
  eraseIfSame(byFileID, state->GetFileID());
  // The key is built from the present modified time, so a changed time has to be relinked before
  // the state is unlinked.
  eraseIfSame(byTime, TimeKey{state->GetModifiedTime(), state->GetActualFileName()});

  if (path.empty())
    return;
  // List and indexes are already updated, so a failure here does not bring the entry back.
  const int error = RemoveFile(path);
  if (error == 0 || !reportErrors)
    return;
  const std::string what = "fileID=0x" + TarvoFramework::HexText(state->GetFileID(), 8) +
                           " fileName='" + state->GetReportedFileName() + "' fullPath='" + path;
  if (error == ENOENT)
    DoThrow<FileState::FileNotFound>(__FILE__, __LINE__,
                                     "unlink() reported file not found for " + what);
  throw FileState::FileIOError(
      error, path, FormatMessage(__FILE__, __LINE__, "unlink() reported failed for " + what));
}

void StorageController::CheckFile(uint32_t fileID, const std::string &reportedName,
                                  bool unlinkOnCheckFailure) {
  std::unique_lock<StorageController> lock(*this);
  const FileStatePtr state = GetSingleMatch(fileID, reportedName);
  // Only a CRC or MD5 mismatch can unlink the file. Other failures, such as one that cannot be
  // read, keep the entry whatever unlinkOnCheckFailure says.
  try {
    state->CheckFile(config.GetStorageDirectoryName());
  } catch (const FileState::FileCRCCheckError &) {
    TakeOverChanged(*state);
    if (unlinkOnCheckFailure)
      Unlink(state, false);
    throw;
  } catch (const FileState::FileMD5CheckError &) {
    TakeOverChanged(*state);
    if (unlinkOnCheckFailure)
      Unlink(state, false);
    throw;
  } catch (...) {
    TakeOverChanged(*state);
    throw;
  }
  TakeOverChanged(*state);
}

// Unlike CheckFile, this unlinks on any exception, and it takes no lock of its own around the
// check.
void StorageController::DoFileCheck(const FileStatePtr &state, bool unlinkOnFailure) {
  try {
    state->CheckFile(config.GetStorageDirectoryName());
  } catch (...) {
    if (unlinkOnFailure)
      Unlink(state, false);
    throw;
  }
  TakeOverChanged(*state);
}

void StorageController::CheckAllFiles(bool unlinkFailed) {
  std::unique_lock<StorageController> lock(*this);
  // Unlink erases from fileStates during the loop, which would invalidate an iterator into it. The
  // copied list also keeps each state alive until the scan is over.
  const FileStateList snapshot = fileStates;
  bool crcFailed = false;
  bool md5Failed = false;
  for (const FileStatePtr &state : snapshot) {
    // Stays true unless CheckFile returns normally, so a missing file also counts as failed and is
    // unlinked on request, although it causes no exception at the end.
    bool failed = true;
    try {
      state->CheckFile(config.GetStorageDirectoryName());
      failed = false;
    } catch (const FileState::FileCRCCheckError &) {
      crcFailed = true;
    } catch (const FileState::FileMD5CheckError &) {
      md5Failed = true;
    } catch (const FileState::FileNotFound &) {
      // a missing file fails alone
    } catch (...) {
      // An unexpected error ends the scan; the remaining files are not checked.
      TakeOverChanged(*state);
      throw;
    }
    TakeOverChanged(*state);
    if (failed && unlinkFailed)
      Unlink(state, false);
  }
  // Thrown only after all files were visited. If both kinds of mismatch occurred, the CRC error is
  // the one reported.
  if (crcFailed)
    DoThrow<FileState::FileCRCCheckError>(__FILE__, __LINE__, "One or more files failed CRC check");
  if (md5Failed)
    DoThrow<FileState::FileMD5CheckError>(__FILE__, __LINE__, "One or more files failed MD5 check");
}

StorageController::FileStateList StorageController::GetFileStateList(uint32_t fileID,
                                                                     const std::string &name) {
  std::unique_lock<StorageController> lock(*this);
  FileStateList copies;
  // With neither an ID nor a name given, the whole list is returned, and it may be empty.
  // Otherwise the result is exactly one state, or FileNotFound from GetSingleMatch.
  if (fileID == FileState::defaultFileID && IsBlank(name)) {
    for (const FileStatePtr &state : fileStates)
      copies.push_back(FileState::Clone(state));
    return copies;
  }
  copies.push_back(FileState::Clone(GetSingleMatch(fileID, name)));
  return copies;
}

StorageController::FileStatePtr StorageController::GetFileState(const std::string &actualName) {
  std::unique_lock<StorageController> lock(*this);
  // Looks at the actual name only; a reported name is not tried as a fallback.
  const auto it = byActualName.find(actualName);
  if (it == byActualName.end())
    DoThrow<FileState::FileNotFound>(__FILE__, __LINE__,
                                     "Could not find state information for actualFileName='" +
                                         actualName + "'");
  return FileState::Clone(it->second);
}

} // namespace Brinewright::Hostlink
