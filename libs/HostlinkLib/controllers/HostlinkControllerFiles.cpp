// The board's file commands against the file store of the addressed storage controller.
#include "HostlinkLib/controllers/HostlinkController.h"

#include "HostlinkLib/codec/HostFormattedFileDetails.h"
#include "HostlinkLib/codec/ReportedFileNames.h"
#include "HostlinkLib/store/StorageControllerFileState.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "TarvoFramework/logging/Logger.h"

#include <boost/date_time/posix_time/posix_time_io.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace Brinewright::Hostlink {

using FileState = StorageController::FileState;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

using Outcome = PayloadPortSlave::Outcome;

const Outcome noStorageController =
    Outcome::Refused(NakCode::Refused, NakReason::NoStorageController);
// Only the file ID selects the file a block is written to.
const std::string blankName(FCCMessage::_REPORTED_NAME_::size, ' ');

template <class Failure> bool Is(const std::exception &e) {
  return dynamic_cast<const Failure *>(&e) != nullptr;
}

// The board's NAK code for a failure of the file store; 0 for any other exception.
uint8_t StoreNakCode(const std::exception &e) {
  if (Is<FileState::CannotCreateFileExists>(e))
    return NakCode::FileExists;
  if (Is<FileState::CannotOverwriteReadOnly>(e))
    return NakCode::FileReadOnly;
  if (Is<FileState::FileNotFound>(e) || Is<FileState::FileBoundsError>(e))
    return NakCode::Refused;
  if (Is<FileState::FileCRCCheckError>(e) || Is<FileState::FileCheckValuesNotEstablished>(e))
    return NakCode::FileCRCCheck;
  if (Is<FileState::FileMD5CheckError>(e))
    return NakCode::FileMD5Check;
  if (Is<FileState::FileSystemFull>(e))
    return NakCode::FileSystemFull;
  if (Is<FileState::FileIOError>(e) || Is<FileState::MissingSCDirectory>(e))
    return NakCode::FileIOError;
  return 0;
}

// Runs one operation on the file store; false, with the refusal set, for the store's own
// failures. Other exceptions pass on to the link loop, which logs them.
template <class Operation> bool TryStore(Logger &logger, Operation operation, Outcome &refusal) {
  try {
    operation();
    return true;
  } catch (const std::exception &e) {
    const uint8_t nak = StoreNakCode(e);
    if (nak == 0)
      throw;
    // A full or failing disk needs the operators; the rest is the board's business.
    logger.Write(nak >= NakCode::FileSystemFull ? Logger::LT_ERROR : Logger::LT_WARNING, e.what());
    refusal = Outcome::Refused(nak);
    return false;
  }
}

// The name field up to its first NUL.
std::string NameUpToNul(const FCCMessage::_REPORTED_NAME_ &name) {
  const char *end = std::find(name.bytes, name.bytes + sizeof name.bytes, '\0');
  return std::string(name.bytes, end);
}

std::string Digest(const uint8_t (&bytes)[FCCMessage::md5Size]) {
  std::string text;
  for (uint8_t byte : bytes)
    text += TarvoFramework::LowerHexText(byte, 2);
  return text;
}

} // namespace

PayloadPortSlave::Outcome
HostlinkController::OnInitFileWrite(uint16_t, const FCCMessage::Level2Wrapper &,
                                    const FCCMessage::_CMD_FMT_18_ &record, const ByteArray &data) {
  const uint16_t address = record.storageControllerAddress;
  const std::string name = FCCMessage::Stringize(record.reportedName);
  boost::posix_time::ptime created;
  boost::posix_time::ptime modified;
  FCCMessage::Convert(record.creationTime, created);
  FCCMessage::Convert(record.modificationTime, modified);
  {
    std::ostringstream line;
    line << "OnInitFileWrite storageControllerAddress=0x" << TarvoFramework::HexText(address, 4)
         << " fileName='" << name << "' fileID=0x" << TarvoFramework::HexText(record.fileID, 8)
         << " fileSize=" << record.fileSize << " creationDate=" << created
         << " modifiedDate=" << modified << " fileAttirbutes=0x"
         << TarvoFramework::HexText(record.fileAttributes, 2) << " overwrite=0x"
         << TarvoFramework::HexText(record.overwrite, 2) << " contentCRC=0x"
         << TarvoFramework::HexText(record.contentCRC, 4)
         << " contentMD5=" << Digest(record.contentMD5) << " numDataBytes=" << data.size();
    logger.Write(Logger::LT_INFO, line.str().c_str());
  }
  if (!HaveSC(address))
    return noStorageController;
  StorageController &store = GetSC(address);
  std::unique_lock<StorageController> lock(store);
  const bool overwrite = record.overwrite != 0;
  Outcome outcome;
  const bool created_ = TryStore(
      logger,
      [&] {
        const FileState state(store, name, record.fileID, record.fileSize, created, modified,
                              (record.fileAttributes & 1) != 0, CRC16(record.contentCRC),
                              MD5::Entity(record.contentMD5), overwrite);
        store.CreateFile(state, overwrite);
      },
      outcome);
  if (!created_)
    return outcome;
  if (data.empty())
    return Outcome::Done();
  if (!TryStore(
          logger, [&] { store.WriteFile(record.fileID, name, 0, data); }, outcome))
    return outcome;
  const StorageController::FileStateList states = store.GetFileStateList(record.fileID, name);
  if (states.size() == 1)
    return WriteFileEOFCheck(address, store, *states.front(), 0,
                             static_cast<uint32_t>(data.size()));
  return Outcome::Done();
}

PayloadPortSlave::Outcome
HostlinkController::OnWriteFileBlock(uint16_t, const FCCMessage::Level2Wrapper &,
                                     const FCCMessage::_CMD_FMT_19_ &record,
                                     const ByteArray &data) {
  const uint16_t address = record.storageControllerAddress;
  {
    std::ostringstream line;
    line << "OnWriteFileBlock storageControllerAddress=0x" << TarvoFramework::HexText(address, 4)
         << " fileID=0x" << TarvoFramework::HexText(record.fileID, 8) << " offset=" << record.offset
         << " numDataBytes=" << data.size();
    logger.Write(Logger::LT_INFO, line.str().c_str());
  }
  if (!HaveSC(address))
    return noStorageController;
  StorageController &store = GetSC(address);
  std::unique_lock<StorageController> lock(store);
  Outcome outcome;
  if (!TryStore(
          logger, [&] { store.WriteFile(record.fileID, blankName, record.offset, data); }, outcome))
    return outcome;
  StorageController::FileStateList states;
  // A block that does not lead to exactly one stored file is refused as a file not found.
  if (!TryStore(
          logger, [&] { states = store.GetFileStateList(record.fileID, blankName); }, outcome) ||
      states.size() != 1)
    return Outcome::Refused(NakCode::Refused);
  return WriteFileEOFCheck(address, store, *states.front(), record.offset,
                           static_cast<uint32_t>(data.size()));
}

PayloadPortSlave::Outcome HostlinkController::WriteFileEOFCheck(uint16_t address,
                                                                StorageController &store,
                                                                const FileState &state,
                                                                uint32_t offset, uint32_t length) {
  if (uint64_t(offset) + length < state.GetFileSize())
    return Outcome::Done();
  logger.Write(Logger::LT_INFO,
               ("WriteFileEOFCheck for sc=0x" + TarvoFramework::HexText(address, 4) + " fileID=0x" +
                TarvoFramework::HexText(state.GetFileID(), 8) + " actualName='" +
                state.GetActualFileName() + "'")
                   .c_str());
  Outcome refusal;
  if (TryStore(
          logger, [&] { store.CheckFile(state.GetFileID(), state.GetReportedFileName(), false); },
          refusal)) {
    logger.Write(Logger::LT_INFO, "Check succeeded");
    workQueue.push_back(std::make_shared<FileIDQueueMember>(GetSCPtr(address), state.GetFileID()));
    return Outcome::Done();
  }
  if (refusal.nakCode == NakCode::FileCRCCheck)
    logger.Write(Logger::LT_ERROR, "CRC check failed");
  else if (refusal.nakCode == NakCode::FileMD5Check)
    logger.Write(Logger::LT_ERROR, "MD5 check failed");
  else
    logger.Write(Logger::LT_ERROR,
                 ("Other failure code " + std::to_string(refusal.nakCode)).c_str());
  return refusal;
}

PayloadPortSlave::Outcome HostlinkController::OnDeleteFile(uint16_t,
                                                           const FCCMessage::Level2Wrapper &,
                                                           const FCCMessage::_CMD_FMT_1A_ &record) {
  const uint16_t address = record.storageControllerAddress;
  if (!HaveSC(address))
    return noStorageController;
  StorageController &store = GetSC(address);
  Outcome outcome;
  if (TryStore(
          logger,
          [&] {
            store.DeleteFile(record.fileID, NameUpToNul(record.reportedName), record.flag != 0);
          },
          outcome))
    return Outcome::Done();
  return outcome;
}

PayloadPortSlave::Outcome
HostlinkController::OnReadFileRequest(uint16_t, const FCCMessage::Level2Wrapper &,
                                      const FCCMessage::_CMD_FMT_1B_ &record,
                                      boost::shared_ptr<ByteArray> &data, bool &endOfFile) {
  data.reset();
  const uint16_t address = record.storageControllerAddress;
  if (!HaveSC(address))
    return noStorageController;
  StorageController &store = GetSC(address);
  std::unique_lock<StorageController> lock(store);
  const std::string name = FCCMessage::Stringize(record.reportedName);
  StorageController::FileStateList states;
  Outcome outcome;
  if (!TryStore(
          logger, [&] { states = store.GetFileStateList(FileState::defaultFileID, name); },
          outcome) ||
      states.size() != 1)
    return outcome;
  const uint32_t length = record.maxBlockSize != 0 && record.maxBlockSize <= record.count
                              ? record.maxBlockSize
                              : record.count;
  auto bytes = boost::make_shared<ByteArray>();
  if (!TryStore(
          logger, [&] { store.ReadFile(*bytes, name, record.offset, length); }, outcome))
    return outcome;
  endOfFile = uint64_t(record.offset) + length >= states.front()->GetFileSize();
  data = bytes;
  return Outcome::Done();
}

template <class Record>
PayloadPortSlave::Outcome
HostlinkController::ListFiles(const FCCMessage::_CMD_FMT_1C_ &record,
                              FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header,
                              std::vector<Record> &records, bool removeFailed) {
  records.clear();
  const uint16_t address = record.storageControllerAddress;
  if (!HaveSC(address))
    return noStorageController;
  StorageController &store = GetSC(address);
  std::unique_lock<StorageController> lock(store);
  StorageController::FileStateList states;
  Outcome outcome;
  if (!TryStore(
          logger,
          [&] {
            states =
                store.GetFileStateList(record.fileIDSelector, NameUpToNul(record.nameSelector));
          },
          outcome))
    return outcome;
  header.storageControllerAddress = address;
  header.zero = 0;
  header.ff = 0xFF;
  header.recordCount = static_cast<uint16_t>(states.size());
  const bool check = (record.flags & FCCMessage::_CMD_FMT_1C_::checkFilesFlag) != 0;
  for (const StorageController::FileStatePtr &listed : states) {
    StorageController::FileStatePtr state = listed;
    if (check) {
      if (!TryStore(
              logger,
              [&] {
                store.CheckFile(listed->GetFileID(), listed->GetReportedFileName(), removeFailed);
              },
              outcome)) {
        records.clear();
        return outcome;
      }
      // The check has new calculated values; the list holds copies made before it.
      state = store.GetFileState(listed->GetActualFileName());
    }
    Record entry;
    FillListRecord(*state, entry);
    records.push_back(entry);
  }
  return Outcome::Done();
}

void HostlinkController::FillListRecord(const FileState &state,
                                        FCCMessage::_ACK_FILE_LIST_RECORD_ &record) {
  GetHostFormattedFileDetails_WithoutFileID(state, record);
  record.fileID = state.GetFileID();
}

void HostlinkController::FillListRecord(const FileState &state,
                                        FCCMessage::_ACK_FILE_LIST_DETAILED_RECORD_ &record) {
  GetHostFormattedFileDetails_WithoutFileID(state, record);
  record.fileID = state.GetFileID();
  GetHostFormattedAdditionalDetails(state, record);
}

PayloadPortSlave::Outcome
HostlinkController::OnGetFileList(uint16_t, const FCCMessage::Level2Wrapper &,
                                  const FCCMessage::_CMD_FMT_1C_ &record,
                                  FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header,
                                  std::vector<FCCMessage::_ACK_FILE_LIST_RECORD_> &records) {
  const bool removeFailed = (record.flags & FCCMessage::_CMD_FMT_1C_::checkArgumentFlag) != 0;
  return ListFiles(record, header, records, removeFailed);
}

PayloadPortSlave::Outcome HostlinkController::OnGetDetailedFileList(
    uint16_t, const FCCMessage::Level2Wrapper &, const FCCMessage::_CMD_FMT_1C_ &record,
    FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header,
    std::vector<FCCMessage::_ACK_FILE_LIST_DETAILED_RECORD_> &records) {
  return ListFiles(record, header, records, false);
}

} // namespace Brinewright::Hostlink
