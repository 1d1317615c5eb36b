#include "HostlinkLib/controllers/ProxySC.h"

#include "HostlinkLib/codec/ReportedFileNames.h"
#include "HostlinkLib/store/StorageControllerFileState.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "Tidings/events/DataSetEvent.h"
#include "Tidings/events/EventPropertyValue.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/registry/RegistrarClient.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/files/DetermineFileExtension.h"
#include "TarvoFramework/files/TempFile.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/Exception.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Tidings::RunTimeTypeName;
namespace fs = boost::filesystem;

namespace {

const char *const configFileName = "sc-config.xml";
const char *const stateFileName = "state.xml";
const char *const filesDirectoryName = "files";
const unsigned tempFileAttempts = 10;
const std::size_t resultFileChunk = 2048;

ByteArray TextBytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

std::string Caught(const std::exception &error) {
  return "Caught " + RunTimeTypeName(typeid(error)) + " '" + error.what() + "'";
}

// A data-set name from another program must not reach outside the store's directory.
void RefuseUnsafeDataSetName(const Tidings::DataSetEvent &event) {
  if (!event.HasDataSetName())
    return;
  const std::string name = event.GetDataSetName();
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
    throw std::runtime_error("Refusing data set name '" + name + "': it is not a plain file name");
}

// The program's reference, narrowed to ICommandable, with the call time-out on every call made
// through it (the narrowing's own call included).
Tarvo::ICommandable_var ResolveCommandable(const std::string &ior,
                                           TarvoFramework::IObjectBroker &broker,
                                           unsigned timeoutMs) {
  CORBA::Object_var object = broker.GetRawObjectFromStringizedName(ior.c_str());
  omniORB::setClientCallTimeout(object.in(), timeoutMs);
  Tarvo::ICommandable_var commandable = Tarvo::ICommandable::_narrow(object.in());
  if (!CORBA::is_nil(commandable.in()))
    omniORB::setClientCallTimeout(commandable.in(), timeoutMs);
  return commandable;
}

class Descriptor {
public:
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0)
      ::close(fd);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  const int fd;
};

} // namespace

std::string DescribeError(int errorNumber) {
  return "error #" + std::to_string(errorNumber) + " (" +
         TarvoFramework::GetErrorDescription(errorNumber) + ")";
}

// ---- Transaction records ---------------------------------------------------------------------

ProxySC::TransactionInfo::TransactionInfo(bool fileOriented, const std::string &transID,
                                          unsigned destID, unsigned fileID, bool returnFile,
                                          long transNumber)
    : fileOriented(fileOriented), transID(transID), destID(destID), fileID(fileID),
      returnFile(returnFile), transNumber(transNumber) {
  if (fileOriented || returnFile)
    tempFile = std::make_unique<TarvoFramework::TempFile>(tempFileAttempts);
}

ProxySC::TransactionInfo::~TransactionInfo() = default;

void ProxySC::TransactionInfo::Write(const ByteArray &bytes) {
  std::lock_guard<std::mutex> guard(mutex);
  if (!tempFile)
    throw std::runtime_error("Transaction " + transID + " has no temporary file");
  tempFile->Write(bytes);
}

void ProxySC::TransactionInfo::GetContent(ByteArray &content) const {
  std::lock_guard<std::mutex> guard(mutex);
  if (!tempFile)
    throw std::runtime_error("Transaction " + transID + " has no temporary file");
  tempFile->GetContent(content);
}

unsigned ProxySC::TransactionInfo::ResultNum(unsigned n) {
  std::lock_guard<std::mutex> guard(mutex);
  resultCount += n;
  return resultCount;
}

// ---- Construction ------------------------------------------------------------------------------

ProxySC::ProxySC(uint8_t boardID, uint8_t taskID, const StorageController::Config &settings,
                 TarvoFramework::IObjectBroker &broker, Tidings::RegistrarClient &registry,
                 Logger &logger, unsigned maxCommandOutput, unsigned callTimeoutMs)
    : boardID(boardID), taskID(taskID), maxCommandOutput(maxCommandOutput),
      callTimeoutMs(callTimeoutMs),
      settings(Reconfig(settings, GetAddress(boardID, taskID), broker)), broker(broker),
      registry(registry), logger(logger),
      storage(std::make_unique<StorageController>(this->settings, logger)),
      requester("Hostlink:ProxySC:" + TarvoFramework::HexText(GetAddress(boardID, taskID), 4)) {}

ProxySC::~ProxySC() = default;

uint16_t ProxySC::GetAddress(uint8_t boardID, uint8_t taskID) {
  return static_cast<uint16_t>(boardID * 256u + taskID);
}

std::string ProxySC::AddressText() const {
  return TarvoFramework::HexText(GetAddress(), 4);
}

StorageController::Config ProxySC::Reconfig(const StorageController::Config &settings,
                                            uint16_t address,
                                            TarvoFramework::IObjectBroker & /*broker*/) {
  StorageController::Config result = settings;
  const std::string aaaa = TarvoFramework::HexText(address, 4);
  const fs::path base(settings.GetStorageDirectoryName());
  if (!fs::is_directory(base))
    throw std::runtime_error("Storage controller base directory '" + base.string() +
                             "' for ProxySC does not exist");

  const fs::path root = base / aaaa;
  if (fs::exists(root)) {
    if (!fs::is_directory(root))
      throw std::runtime_error(root.string() +
                               " (the root for the storage controller associated with address 0x" +
                               aaaa + ") exists, but it is not a directory!");
  } else {
    fs::create_directory(root);
  }

  // An existing directory keeps its own settings.
  const fs::path configFile = root / configFileName;
  if (fs::exists(configFile)) {
    if (!fs::is_regular_file(configFile))
      throw std::runtime_error(
          configFile.string() +
          " (the config file for the storage controller associated with address 0x" + aaaa +
          ") eixsts, but it is not a regular file!");
    result.Load(configFile.string());
    return result;
  }

  const fs::path files = root / filesDirectoryName;
  if (fs::exists(files)) {
    if (!fs::is_directory(files))
      throw std::runtime_error(files.string() + " (for files associated with address 0x" + aaaa +
                               ") exists, but it is not a directory!");
  } else {
    fs::create_directory(files);
  }
  result.SetStateFileName(fs::absolute(root / stateFileName).string());
  result.SetStorageDirectoryName(fs::absolute(files).string());
  result.Save(configFile.string());
  return result;
}

// ---- Finding the program -----------------------------------------------------------------------

std::string ProxySC::GetIORForTarget(uint16_t address, TarvoFramework::IObjectBroker & /*broker*/,
                                     Tidings::RegistrarClient &registry, unsigned callTimeoutMs) {
  const auto descriptions = registry.GetPayloadDescriptions(true, callTimeoutMs);
  if (!descriptions)
    return {};
  for (const auto &description : *descriptions)
    if (description && GetAddress(description->GetBoardID(), description->GetTaskID()) == address)
      return description->GetIOR();
  return {};
}

bool ProxySC::HaveCommandableTarget(uint16_t address, TarvoFramework::IObjectBroker &broker,
                                    Tidings::RegistrarClient &registry, unsigned callTimeoutMs) {
  bool isStorageController = false;
  return HaveCommandableTarget(address, broker, registry, isStorageController, callTimeoutMs);
}

bool ProxySC::HaveCommandableTarget(uint16_t address, TarvoFramework::IObjectBroker &broker,
                                    Tidings::RegistrarClient &registry, bool &isStorageController,
                                    unsigned callTimeoutMs) {
  isStorageController = false;
  try {
    const std::string ior = GetIORForTarget(address, broker, registry, callTimeoutMs);
    if (ior.empty())
      return false;
    Tarvo::ICommandable_var commandable = ResolveCommandable(ior, broker, callTimeoutMs);
    if (CORBA::is_nil(commandable.in()))
      return false;
    Tarvo::IStorageController_var store = Tarvo::IStorageController::_narrow(commandable.in());
    isStorageController = !CORBA::is_nil(store.in());
    return true;
  } catch (...) {
    return false; // whatever went wrong, there is no program to command
  }
}

// ---- Value forms
// ---------------------------------------------------------------------------------

CORBA::Any_var ProxySC::StringToAny(const std::string &text) const {
  Tidings::EventPropertyValue value(broker);
  value.SetString(text);
  CORBA::Any_var any = new CORBA::Any;
  value.CopyOut(any.inout());
  return any;
}

CORBA::Any_var ProxySC::BytesToAny(const ByteArray &bytes) const {
  Tidings::EventPropertyValue value(broker);
  value.SetByteArray(bytes);
  CORBA::Any_var any = new CORBA::Any;
  value.CopyOut(any.inout());
  return any;
}

std::shared_ptr<ByteArray> ProxySC::AnyToBytes(const CORBA::Any &any) const {
  const Tidings::EventPropertyValue value(any, broker);
  switch (value.GetStorageType()) {
  case Tidings::EventPropertyValue::STRING:
    return std::make_shared<ByteArray>(TextBytes(value.GetString()));
  case Tidings::EventPropertyValue::UINT8_VECTOR:
    return std::make_shared<ByteArray>(*value.GetByteArray());
  default:
    throw std::runtime_error("Unsupported conversion to byte array from " +
                             value.DescribeStorageType());
  }
}

// ---- Transactions ------------------------------------------------------------------------------

std::string ProxySC::MakeTransactionID() {
  std::lock_guard<std::mutex> guard(transactionsMutex);
  return requester + ":" + TarvoFramework::HexText(nextTransactionNumber++, 8);
}

void ProxySC::StoreTransInfo(const TransactionInfoPtr &info) {
  std::lock_guard<std::mutex> guard(transactionsMutex);
  transactions[info->TransID()] = info;
}

ProxySC::TransactionInfoPtr ProxySC::GetTransInfo(const std::string &transID) {
  std::lock_guard<std::mutex> guard(transactionsMutex);
  const auto found = transactions.find(transID);
  if (found == transactions.end())
    throw std::invalid_argument("No such transaction ID '" + transID + "' was found");
  return found->second;
}

void ProxySC::ClearTransInfo(const std::string &transID) {
  std::lock_guard<std::mutex> guard(transactionsMutex);
  if (transactions.erase(transID) == 0)
    throw std::invalid_argument("No such transaction ID '" + transID + "' was found");
}

std::size_t ProxySC::OpenTransactions() const {
  std::lock_guard<std::mutex> guard(transactionsMutex);
  return transactions.size();
}

void ProxySC::ForgetTransaction(const std::string &transID) {
  std::lock_guard<std::mutex> guard(transactionsMutex);
  transactions.erase(transID);
}

ProxySC::TransactionInfoPtr
ProxySC::FindTransaction(const Tidings::SendCommandCompleteEvent &event) {
  std::string transID;
  std::string eventRequester;
  try {
    transID = event.TransactionID();
    eventRequester = event.Requester();
  } catch (const std::exception &) {
    return nullptr; // not an answer to one of our commands
  }
  if (eventRequester != requester)
    return nullptr;
  std::lock_guard<std::mutex> guard(transactionsMutex);
  const auto found = transactions.find(transID);
  return found == transactions.end() ? nullptr : found->second;
}

void ProxySC::Subscribe(const CommandCompleteSignal::slot_type &slot) {
  commandCompleteConnections.push_back(TarvoFramework::GenericSubscribe(commandComplete, slot));
}

void ProxySC::Subscribe(const NewFileSignal::slot_type &slot) {
  newFileConnections.push_back(TarvoFramework::GenericSubscribe(newFile, slot));
}

// ---- Sending -----------------------------------------------------------------------------------

bool ProxySC::StartRemoteCommand(const CORBA::Any &command, CORBA::Any_var &result,
                                 std::string &extension, const TransactionInfoPtr &info,
                                 bool wantsAck) {
  std::string ior;
  try {
    ior = GetIORForTarget(GetAddress(), broker, registry, callTimeoutMs);
  } catch (...) {
    // An unreachable registry: the command fails with the cause, and the link goes on.
    throw std::runtime_error("Failed to look up sc=0x" + AddressText() +
                             " in the registry: " + TarvoFramework::DescribeCaughtException());
  }
  if (ior.empty())
    throw std::runtime_error("No registration for sc=0x" + AddressText());
  Tarvo::ICommandable_var target;
  try {
    target = ResolveCommandable(ior, broker, callTimeoutMs);
  } catch (...) {
    // Any failure to reach the program is this one failure.
  }
  if (CORBA::is_nil(target.in()))
    throw std::runtime_error("Failed to get a command proxy for sc=0x" + AddressText());

  // Stored first, so that a completion arriving during the call finds its record.
  if (wantsAck)
    StoreTransInfo(info);

  const std::string suffix =
      " while forwarding command to remote server (sc=0x" + AddressText() + ")";
  std::string failure;
  try {
    TarvoFramework::ICommandableInvoker<Tarvo::ICommandable_var> invoker(target);
    invoker(command, requester.c_str(), info->TransID().c_str(), result.out());
    if (!wantsAck)
      return false;
    const Tidings::EventPropertyValue value(result.in(), broker);
    const auto type = value.GetStorageType();
    if (type != Tidings::EventPropertyValue::STRING &&
        type != Tidings::EventPropertyValue::UINT8_VECTOR)
      throw std::runtime_error("Command " + info->TransID() +
                               " returned with unsupported format type " +
                               value.DescribeStorageType() + "\n");
    extension = TarvoFramework::DetermineFileExtension(*AnyToBytes(result.in()));
    ForgetTransaction(info->TransID());
    return true;
  } catch (const Tarvo::WillCompleteAsynchronously &) {
    logger.Write(Logger::LT_INFO, ("Command will complete asynchronously with transaction tag " +
                                   info->TransID() + " (sc=0x" + AddressText() + ")")
                                      .c_str());
    return false;
  } catch (CORBA::Exception &error) {
    failure = "Caught CORBA exception " + TarvoFramework::DecodeCORBAException(error) + suffix;
  } catch (const std::exception &error) {
    failure =
        "Caught exception " + RunTimeTypeName(typeid(error)) + " '" + error.what() + "'" + suffix;
  } catch (...) {
    failure = "Caught generic exception" + suffix;
  }
  ForgetTransaction(info->TransID());
  throw std::runtime_error(failure);
}

void ProxySC::ExecuteCommand(const ByteArray &content, long transNumber, unsigned destID,
                             bool ascii, bool returnFile, bool wantsAck) {
  const auto info = std::make_shared<TransactionInfo>(false, MakeTransactionID(), destID, 0,
                                                      returnFile, transNumber);
  CORBA::Any_var result;
  std::string extension;
  bool answered = false;
  try {
    if (content.size() == 0)
      throw std::runtime_error("Command content is nil");
    const CORBA::Any_var command =
        ascii ? StringToAny(content.ToASCIIString()) : BytesToAny(content);
    answered = StartRemoteCommand(command.in(), result, extension, info, wantsAck);
  } catch (...) {
    const std::string text = StartFailure();
    logger.Write(Logger::LT_ERROR, text.c_str());
    if (wantsAck)
      Deliver(*info, TextBytes(text), false);
    return;
  }
  if (answered)
    Deliver(*info, *AnyToBytes(result.in()), true);
}

std::string ProxySC::StartFailure() const {
  std::string cause;
  try {
    throw;
  } catch (const std::exception &error) {
    cause = RunTimeTypeName(typeid(error)) + " (" + error.what() + ")";
  } catch (...) {
    cause = TarvoFramework::DescribeCaughtException();
  }
  return "Caught " + cause + " while attempting to start command execution on sc=0x" +
         AddressText();
}

void ProxySC::Deliver(TransactionInfo &info, const ByteArray &data, bool success) {
  try {
    HandleCommandCompletion(info, data, true, success);
  } catch (const std::exception &error) {
    // The answer could not be handed on; the command itself is over.
    logger.Write(
        Logger::LT_ERROR,
        ("Could not deliver the answer of " + info.TransID() + ": " + Caught(error)).c_str());
  }
}

// ---- Stored files as commands ------------------------------------------------------------------

CORBA::Any_var ProxySC::GetFileContent(unsigned fileID) {
  const auto files = storage->GetFileStateList(fileID, FCCMessage::RealNameToReportedStr("."));
  if (files.size() != 1)
    throw std::runtime_error(std::to_string(files.size()) + " matches to file ID 0x" +
                             TarvoFramework::HexText(fileID, 8) + "\n");
  const auto &file = files.front();
  if (file->GetFileSize() == 0)
    return StringToAny("");
  ByteArray data;
  storage->ReadFile(data, fileID, 0, file->GetFileSize());
  if (TarvoFramework::DetermineFileExtension(data) == ".TXT")
    return StringToAny(data.ToASCIIString());
  return BytesToAny(data);
}

void ProxySC::ExecuteFileCompletion(unsigned fileID) {
  const auto info =
      std::make_shared<TransactionInfo>(true, MakeTransactionID(), 0, fileID, false, 0);
  bool stored = false;
  try {
    const CORBA::Any_var command = GetFileContent(fileID);
    CORBA::Any_var result;
    std::string extension;
    if (StartRemoteCommand(command.in(), result, extension, info, true)) {
      std::string name = StoreResponseFile(fileID, *AnyToBytes(result.in()), extension);
      stored = true;
      std::string actualName = name;
      newFile(*this, name, actualName, 0);
    }
  } catch (...) {
    const std::string text = StartFailure();
    logger.Write(Logger::LT_ERROR, text.c_str());
    if (!stored)
      StoreAndAnnounce(fileID, TextBytes(text), 0);
  }
}

// ---- Completions -------------------------------------------------------------------------------

void ProxySC::ProcessCommandCompletion(const Tidings::SendCommandCompleteEvent &event) {
  const TransactionInfoPtr info = FindTransaction(event);
  if (!info)
    return;
  const bool complete = event.Complete();
  if (complete)
    ForgetTransaction(info->TransID());
  if (info->FileOriented())
    TakeFileOrientedPiece(event, info, complete);
  else
    TakeDataPiece(event, info, complete);
}

void ProxySC::TakeFileOrientedPiece(const Tidings::SendCommandCompleteEvent &event,
                                    const TransactionInfoPtr &info, bool complete) {
  std::string error;
  if (event.HasResultFile()) {
    const std::string path = event.ResultFile();
    try {
      std::ifstream stream(path, std::ios::binary);
      std::vector<char> buffer(resultFileChunk);
      while (stream.good()) {
        stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (stream.gcount() <= 0)
          break;
        info->Write(ByteArray(buffer.data(), static_cast<std::size_t>(stream.gcount())));
      }
    } catch (const std::exception &caught) {
      error = Caught(caught) + " while transferring result file data to temp file";
    }
    if (event.ResultFileOwnedByReceiver())
      ::unlink(path.c_str());
  } else {
    try {
      info->Write(*AnyToBytes(event.Result().in()));
    } catch (const std::exception &caught) {
      error = Caught(caught) + " while storing command completion data to temp file";
    } catch (CORBA::Exception &caught) {
      error = "Caught " + TarvoFramework::DecodeCORBAException(caught) +
              " while storing command completion data to temp file";
    } catch (...) {
      error = "File handling error";
    }
  }
  if (error.empty() && !complete)
    return; // the piece waits in the temporary file
  ByteArray content;
  if (!error.empty()) {
    if (!complete)
      ForgetTransaction(info->TransID());
    content = TextBytes(error);
  } else {
    try {
      info->GetContent(content);
    } catch (const std::exception &caught) {
      content = TextBytes(Caught(caught) + " reading command completion content from temp file");
    }
  }
  StoreAndAnnounce(info->FileID(), content, info->DestID());
}

void ProxySC::TakeDataPiece(const Tidings::SendCommandCompleteEvent &event,
                            const TransactionInfoPtr &info, bool complete) {
  std::string error;
  ByteArray data;
  if (event.HasResultFile()) {
    const std::string path = event.ResultFile();
    try {
      std::ifstream stream(path, std::ios::binary | std::ios::ate);
      if (!stream)
        throw std::runtime_error("could not open " + path);
      const auto length = static_cast<std::size_t>(stream.tellg());
      data.resize(std::min<std::size_t>(length, maxCommandOutput));
      stream.seekg(0);
      stream.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
      if (!stream)
        throw std::runtime_error("could not read " + path);
    } catch (const std::exception &caught) {
      error = Caught(caught) + " while obtaining content of file " + path;
    }
    if (event.ResultFileOwnedByReceiver())
      ::unlink(path.c_str());
  } else {
    try {
      if (event.HasResult())
        data = *AnyToBytes(event.Result().in());
    } catch (const std::exception &caught) {
      error = Caught(caught) + " while getting resulting command completion data";
    } catch (CORBA::Exception &caught) {
      error = "Caught " + TarvoFramework::DecodeCORBAException(caught) +
              " while getting resulting command completion data";
    } catch (...) {
      error = "Caught exception while getting resulting command completion data";
    }
  }
  if (!error.empty()) {
    if (!complete)
      ForgetTransaction(info->TransID());
    data = TextBytes(error);
  }
  HandleCommandCompletion(*info, data, complete || !error.empty(), event.Successful());
}

void ProxySC::HandleCommandCompletion(TransactionInfo &info, const ByteArray &data, bool complete,
                                      bool success) {
  if (!info.ReturnFile()) {
    commandComplete(*this, data, info.TransNumber(), info.DestID(), complete, info.ResultNum(1),
                    success);
    return;
  }
  ByteArray content;
  try {
    info.Write(data);
    if (!complete)
      return;
    info.GetContent(content);
  } catch (const std::exception &caught) {
    content = TextBytes(Caught(caught) + " reading command completion content from temp file");
  }
  const auto number = static_cast<unsigned>(info.TransNumber());
  std::string name;
  try {
    name = StoreResponseFile(number, content, TarvoFramework::DetermineFileExtension(content));
  } catch (const std::exception &caught) {
    // Answered with the failure rather than with the name of a file the store lacks.
    commandComplete(*this, TextBytes(caught.what()), info.TransNumber(), info.DestID(), true,
                    info.ResultNum(1), false);
    return;
  }
  std::string actualName = name;
  newFile(*this, name, actualName, info.DestID());
  commandComplete(*this, TextBytes(std::to_string(content.size()) + " bytes in " + actualName),
                  info.TransNumber(), info.DestID(), true, info.ResultNum(1), success);
}

// ---- Response files and data sets --------------------------------------------------------------

void ProxySC::StoreAndAnnounce(unsigned number, const ByteArray &content, unsigned destID) {
  std::string name;
  try {
    name = StoreResponseFile(number, content, TarvoFramework::DetermineFileExtension(content));
  } catch (const std::exception &) {
    return; // logged where it failed; nothing to announce
  }
  std::string actualName = name;
  newFile(*this, name, actualName, destID);
}

void ProxySC::DeleteByReportedName(const std::string &fileName) {
  try {
    storage->DeleteFile(StorageController::FileState::defaultFileID,
                        FCCMessage::RealNameToReportedStr(fileName), true);
  } catch (const std::exception &) {
    // Usually there is no older file of that name.
  }
}

std::string ProxySC::StoreResponseFile(unsigned number, const ByteArray &data,
                                       const std::string &extension) {
  const std::string name = TarvoFramework::HexText(number, 8) + extension;
  DeleteByReportedName(name);
  const std::string path = StorageController::FileState::GetActualFilePath(
      settings.GetStorageDirectoryName(), name, false, false, false, true, false);
  WriteResponseFile(path, data);
  RegisterStoredFile(name);
  return name;
}

void ProxySC::WriteResponseFile(const std::string &path, const ByteArray &data) {
  int fd;
  do
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const std::string text =
        "Could not create command response file at " + path + ": " + DescribeError(errno);
    logger.Write(Logger::LT_ERROR, text.c_str());
    throw std::runtime_error(text);
  }
  Descriptor file(fd);
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : 0;
      ::unlink(path.c_str());
      // A write that took nothing failed; one that stopped part way found the disk full.
      std::string text;
      if (done == 0 && written < 0)
        text = "Failed to write response file content of " + std::to_string(data.size()) +
               " bytes to " + path + ": " + DescribeError(error);
      else
        text = "Wrote only " + std::to_string(done) + " bytes of " + std::to_string(data.size()) +
               " to response file " + path + ": disk full?" +
               (error != 0 ? " (" + DescribeError(error) + ")" : std::string());
      logger.Write(Logger::LT_ERROR, text.c_str());
      throw std::runtime_error(text);
    }
    done += static_cast<std::size_t>(written);
  }
}

void ProxySC::RegisterStoredFile(const std::string &name) {
  bool registered = false;
  try {
    storage->AddFile(name, StorageController::FileState::defaultFileID);
    registered = true;
    storage->GetFileState(name);
  } catch (const std::exception &error) {
    const std::string path = settings.GetStorageDirectoryName() + "/" + name;
    if (!registered)
      ::unlink(path.c_str());
    const std::string text = "Caught " + RunTimeTypeName(typeid(error)) + " (" + error.what() +
                             ") while attempting to add response file " + path +
                             " to storage controller";
    logger.Write(Logger::LT_ERROR, text.c_str());
    throw;
  }
}

void ProxySC::ProcessNewFileDataSet(const Tidings::DataSetEvent &event, uint16_t destination) {
  if (!event.HasGeneratorAddress() || event.GetGeneratorAddress() != GetAddress())
    return;
  RefuseUnsafeDataSetName(event);
  const std::string path = event.SuggestSaveFileName(settings.GetStorageDirectoryName(), true, 8);
  std::string name = fs::path(path).filename().string();
  DeleteByReportedName(name);
  event.SaveContentToFile(path, true);
  RegisterStoredFile(name);
  std::string actualName = name;
  newFile(*this, name, actualName, destination);
}

} // namespace Brinewright::Hostlink
