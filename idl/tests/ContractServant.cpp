/*
 * Stores what callers send and hands it back, so that a client can check what crossed the wire,
 * while a few operations always throw. Setters and getters share four members under mutex_: the
 * last filter, entry and unsigned short, and the growing list of registrations. Struct and
 * sequence results leave as new heap objects that the caller owns under the CORBA C++ mapping;
 * stored ones are copied while the lock is held, so no reference to a member gets out.
 */
#include "ContractServant.h"

namespace Brinewright::Tarvo::IdlTesting {

// Getters may run before any setter, so the scalars need defined values from the start; strings
// and sequences begin empty by themselves.
ContractServant::ContractServant() {
  // Generated structs leave numbers and booleans uninitialised.
  entry_.remoteFileID = 0;
  entry_.remoteFile = false;
  entry_.fileSize = 0;
  entry_.creationDate = 0;
  entry_.modifiedDate = 0;
  entry_.isComplete = false;
  entry_.isReadOnly = false;
  entry_.md5Verified = false;
  entry_.crcProvided = 0;
  entry_.crcCalculated = 0;
  filter_.enabled = false;
}

CORBA::UShort ContractServant::U16() {
  std::lock_guard<std::mutex> lock(mutex_);
  return u16_;
}

void ContractServant::SetU16(CORBA::UShort value) {
  std::lock_guard<std::mutex> lock(mutex_);
  u16_ = value;
}

void ContractServant::SetCustomFilter(const char *, const EventManagerCustomFilter &filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = filter;
}

// Answers with the latest registration. Before the first one it returns a placeholder, because the
// mapping does not allow a null result.
PayloadDescription *ContractServant::description() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (registered_.length() == 0) {
    auto *none = new PayloadDescription;
    none->boardID = 0;
    none->taskID = 0;
    return none;
  }
  return new PayloadDescription(registered_[registered_.length() - 1]);
}

ComponentVersion *ContractServant::softwareVersion() {
  auto *version = new ComponentVersion;
  version->versionString = "1.0.1";
  version->majorVersion = 1;
  version->minorVersion = 0;
  version->subminorVersion = 1;
  return version;
}

void ContractServant::CheckIntegrity() {
  throw MD5CheckFailed("digest differs");
}

ByteArrayType *ContractServant::ReadBlock(FilePosType, CORBA::ULong) {
  throw MD5CheckFailed("ReadBlock does not list MD5CheckFailed");
}

SCDirectoryEntry *ContractServant::directoryEntry() {
  std::lock_guard<std::mutex> lock(mutex_);
  return new SCDirectoryEntry(entry_);
}

// Only the entry is kept; the flags play no part, and a nil reference is a valid result.
ISCFile_ptr ContractServant::CreateFile(const SCDirectoryEntry &entry, CORBA::Boolean,
                                        CORBA::Boolean, CORBA::Boolean) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry_ = entry;
  return ISCFile::_nil();
}

SCDirectoryList *ContractServant::directory() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto *list = new SCDirectoryList;
  list->length(1);
  (*list)[0] = entry_;
  return list;
}

void ContractServant::DisableComm() {
  throw NotReady("DisableComm does not list NotReady");
}

void ContractServant::StartEstablishComm() {
  throw UnavailableInPowerOffState("powered off");
}

// Appends without looking for duplicates, so n registrations give n entries in call order.
void ContractServant::Register(const PayloadDescription &payload, CORBA::Boolean) {
  std::lock_guard<std::mutex> lock(mutex_);
  const CORBA::ULong n = registered_.length();
  registered_.length(n + 1);
  registered_[n] = payload;
}

void ContractServant::Unregister(const char *) {
  throw NotRegistered("no entry holds that reference");
}

PayloadDescriptionList *ContractServant::payloadDescriptions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return new PayloadDescriptionList(registered_);
}

void ContractServant::SendCommand(const CORBA::Any &command, const char *, const char *,
                                  CORBA::Any_OUT_arg result) {
  // The Any keeps ownership of the extracted text, which stays valid as long as command does.
  const char *text = nullptr;
  if (!(command >>= text))
    throw BadParameter("command", "Incoming command type is not a string");
  const std::string word(text);
  if (word == "asynchronous")
    throw WillCompleteAsynchronously();
  if (word == "unlisted")
    throw NotRegistered("SendCommand does not list NotRegistered");
  // Allocated after the throwing cases, so a raised exception leaves no Any behind.
  result = new CORBA::Any;
  if (word == "last-filter") {
    std::lock_guard<std::mutex> lock(mutex_);
    *result <<= filter_;
  } else {
    *result <<= text;
  }
}

void ContractServant::SendCommandWorkaround(const CORBA::Any &command, const char *, const char *,
                                            CORBA::Any_OUT_arg result,
                                            SendCommandWorkaroundData_out exceptionInfo) {
  const SendCommandWorkaroundData *given = nullptr;
  // Extraction lends a pointer into the Any, hence the copy for the caller.
  if (command >>= given) {
    exceptionInfo = new SendCommandWorkaroundData(*given);
  } else {
    // Without such data the out struct must still exist, with its boolean set.
    exceptionInfo = new SendCommandWorkaroundData;
    exceptionInfo->exceptionThrown = false;
  }
  result = new CORBA::Any(command);
}

} // namespace Brinewright::Tarvo::IdlTesting
