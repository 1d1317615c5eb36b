// The level-2 commands that the board forwards in SEND_FWD_ICD_CMD: checks, dispatch to
// the slave's handlers, and the level-1 answer carrying a level-2 reply.
#include "HostlinkLib/slave/PayloadPortSlave.h"

#include "HostlinkLib/codec/PPSByteStream.h"
#include "TarvoFramework/values/ByteStreamable.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

namespace Brinewright::Hostlink {

using namespace FCCMessage;
using namespace PayloadProtocol;
using TarvoFramework::ByteArray;
using TarvoFramework::ContainerIn;
using TarvoFramework::ContainerOut;
using TarvoFramework::Logger;

namespace {

// Structure IDs and command codes of the commands a payload takes.
constexpr uint8_t InitFileWriteID = 0x18;
constexpr uint8_t WriteFileBlockID = 0x19;
constexpr uint8_t DeleteFileID = 0x1A;
constexpr uint8_t ReadFileID = 0x1B;
constexpr uint8_t DetailedFileListID = 0x1C;
constexpr uint8_t ConsoleInputID = 0x1E;
constexpr uint8_t FileListID = 0x31;

constexpr uint16_t InitFileWriteCode = 0x9000;
constexpr uint16_t WriteFileBlockCode = 0x9001;
constexpr uint16_t DeleteFileCode = 0x9002;
constexpr uint16_t ReadFileCode = 0x9003;
constexpr uint16_t DetailedFileListCode = 0x9004;
constexpr uint16_t FileListCode = 0x9008;
constexpr uint16_t ConsoleASCIICode = 0x9100;
constexpr uint16_t ConsoleBinaryCode = 0x9101;

// One byte less than 100 MiB.
constexpr uint32_t MaxFileSize = 0x63FFFFF;

// The most file data one answer carries within the link's largest frame: the level-1 header
// and CRC, the generic acknowledgement, the level-2 header and CRC and the read answer record
// come first.
constexpr uint16_t MaxReadFileData = PayloadPortSlave::MaxLength - PayloadMessage::overheadSize -
                                     2 - _COMM_HEADER_::wireSize - 2 - 9;

// The outcome of one command, as the handlers report it.
struct Outcome {
  bool ok = false;
  uint8_t firstCode = 5;
  uint8_t secondCode = 2;
  uint8_t replyType = PT_ACK;
  ByteArray replyBody;
};

uint16_t ExpectedCode(uint8_t structID) {
  switch (structID) {
  case InitFileWriteID:
    return InitFileWriteCode;
  case WriteFileBlockID:
    return WriteFileBlockCode;
  case DeleteFileID:
    return DeleteFileCode;
  case ReadFileID:
    return ReadFileCode;
  case DetailedFileListID:
    return DetailedFileListCode;
  case FileListID:
    return FileListCode;
  default:
    return 0;
  }
}

bool ValidInitFileWrite(const _CMD_FMT_18_ &record) {
  const char *name = record.reportedName.bytes;
  return std::find(name, name + _REPORTED_NAME_::size, '\0') == name + _REPORTED_NAME_::size &&
         record.fileID != _CMD_FMT_18_::invalidFileID && record.fileSize <= MaxFileSize &&
         record.fileAttributes <= 1;
}

// Reads a record and the count bytes that follow it; no byte of the body may be left.
template <class Record>
void ReadWithBytes(PPSByteStream &in, Record &record, uint16_t Record::*count, ByteArray &bytes,
                   const char *recordName) {
  in >> record;
  ContainerIn<ByteArray>(bytes, record.*count).StreamIn(in);
  in.VerifyExhausted(recordName);
}

template <class Record> void ReadAlone(PPSByteStream &in, Record &record, const char *recordName) {
  in >> record;
  in.VerifyExhausted(recordName);
}

// Runs a file handler. Whatever it throws refuses the command (codes 5 and 2): the board gets
// an answer to every request whose message was sound.
template <class Handler>
void Refusing(Logger &logger, const char *name, Outcome &outcome, Handler handler) {
  std::string failure;
  try {
    handler();
    return;
  } catch (const std::exception &e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  outcome = Outcome();
  Logger::Locked(logger)->errorStream << name << " failed: " << failure << std::endl;
}

} // namespace

boost::shared_ptr<PayloadMessage>
PayloadPortSlave::OnICDMessageReceived(boost::shared_ptr<PayloadMessage> request) {
  const ByteArray &data = request->GetData();
  PPSByteStream in(data);
  _SEND_FWD_ICD_MESSAGE_HEADER_ forwardHeader;
  in >> forwardHeader;
  if (forwardHeader.level2Form != Level2Wrapper::CRC_INCLUDED)
    return boost::shared_ptr<PayloadMessage>();

  Level2Wrapper message(Level2Wrapper::CRC_INCLUDED);
  in >> message;
  message.VerifyReceived();

  const uint16_t source = request->GetSourceAddress();
  const uint16_t destination = request->GetDestinationAddress();
  const bool answerWanted = !request->GetNoAckHaveMessagesFlag();

  PPSByteStream body(message.GetBody());
  _CMD_FMT_COMMON_ command;
  body >> command;

  Outcome outcome;
  bool dispatch = message.GetHeader().packetType == PT_COMMAND;
  if (dispatch && command.structID == ConsoleInputID) {
    if (command.command != ConsoleASCIICode && command.command != ConsoleBinaryCode) {
      outcome.firstCode = 10;
      outcome.secondCode = 1;
      dispatch = false;
    }
  } else if (dispatch) {
    const uint16_t expected = ExpectedCode(command.structID);
    if (expected == 0) {
      outcome.firstCode = 10;
      outcome.secondCode = 1;
      dispatch = false;
    } else if (command.command != expected) {
      outcome.secondCode = 1;
      dispatch = false;
    }
  }

  if (dispatch) {
    switch (command.structID) {
    case InitFileWriteID: {
      _CMD_FMT_18_ record;
      ByteArray bytes;
      ReadWithBytes(body, record, &_CMD_FMT_18_::dataCount, bytes, "CMD_FMT_18");
      if (ValidInitFileWrite(record))
        Refusing(logger, "OnInitFileWrite", outcome, [&] {
          OnInitFileWrite(destination, message, record, bytes, outcome.ok, outcome.firstCode,
                          outcome.secondCode);
        });
      break;
    }
    case WriteFileBlockID: {
      _CMD_FMT_19_ record;
      ByteArray bytes;
      ReadWithBytes(body, record, &_CMD_FMT_19_::dataCount, bytes, "CMD_FMT_19");
      if (record.fileID != _CMD_FMT_18_::invalidFileID)
        Refusing(logger, "OnWriteFileBlock", outcome, [&] {
          OnWriteFileBlock(destination, message, record, bytes, outcome.ok, outcome.firstCode,
                           outcome.secondCode);
        });
      break;
    }
    case DeleteFileID: {
      _CMD_FMT_1A_ record;
      ReadAlone(body, record, "CMD_FMT_1A");
      Refusing(logger, "OnDeleteFile", outcome, [&] {
        OnDeleteFile(destination, message, record, outcome.ok, outcome.firstCode,
                     outcome.secondCode);
      });
      break;
    }
    case ReadFileID: {
      _CMD_FMT_1B_ record;
      ReadAlone(body, record, "CMD_FMT_1B");
      // A block larger than one frame carries is read short; its end-of-file flag stays clear
      // and the board reads on from where the answer ends.
      if (record.maxBlockSize == 0 || record.maxBlockSize > MaxReadFileData)
        record.maxBlockSize = MaxReadFileData;
      boost::shared_ptr<ByteArray> fileData;
      bool endOfFile = false;
      Refusing(logger, "OnReadFileRequest", outcome, [&] {
        OnReadFileRequest(destination, message, record, fileData, endOfFile, outcome.firstCode,
                          outcome.secondCode);
      });
      outcome.ok = fileData && fileData->size() <= MaxReadFileData;
      if (outcome.ok) {
        _ACK_READ_FILE_ ack;
        ack.storageControllerAddress = record.storageControllerAddress;
        ack.offset = record.offset;
        ack.eof = endOfFile ? _ACK_READ_FILE_::endOfFile : 0;
        ack.dataCount = static_cast<uint16_t>(fileData->size());
        PPSByteStream reply;
        reply << ack;
        ContainerOut<const ByteArray>(*fileData).StreamOut(reply);
        outcome.replyType = PT_READ_FILE_ACK;
        outcome.replyBody = reply.AsBytes();
      }
      break;
    }
    case DetailedFileListID: {
      _CMD_FMT_1C_ record;
      ReadAlone(body, record, "CMD_FMT_1C");
      _ACK_FILE_LIST_COMMON_HEADER_ header;
      std::vector<_ACK_FILE_LIST_DETAILED_RECORD_> records;
      Refusing(logger, "OnGetDetailedFileList", outcome, [&] {
        OnGetDetailedFileList(destination, message, record, header, records, outcome.ok,
                              outcome.firstCode, outcome.secondCode);
      });
      if (outcome.ok) {
        PPSByteStream reply;
        reply << header;
        ContainerOut<const std::vector<_ACK_FILE_LIST_DETAILED_RECORD_>>(records).StreamOut(reply);
        outcome.replyType = PT_ACK_DETAILED_FILE_LIST;
        outcome.replyBody = reply.AsBytes();
      }
      break;
    }
    case FileListID: {
      _CMD_FMT_1C_ record;
      ReadAlone(body, record, "CMD_FMT_1C");
      _ACK_FILE_LIST_COMMON_HEADER_ header;
      std::vector<_ACK_FILE_LIST_RECORD_> records;
      Refusing(logger, "OnGetFileList", outcome, [&] {
        OnGetFileList(destination, message, record, header, records, outcome.ok, outcome.firstCode,
                      outcome.secondCode);
      });
      if (outcome.ok) {
        PPSByteStream reply;
        reply << header;
        ContainerOut<const std::vector<_ACK_FILE_LIST_RECORD_>>(records).StreamOut(reply);
        outcome.replyType = PT_ACK_FILE_LIST;
        outcome.replyBody = reply.AsBytes();
      }
      break;
    }
    case ConsoleInputID: {
      _CMD_FMT_1E_ record;
      ByteArray bytes;
      ReadWithBytes(body, record, &_CMD_FMT_1E_::textCount, bytes, "CMD_FMT_1E");
      outcome.firstCode = 15;
      if (record.destinationAddress != destination) {
        outcome.firstCode = 14;
      } else if (bytes.empty()) {
        outcome.firstCode = 13;
      } else {
        try {
          OnConsoleMessage(source, destination, message, record, bytes,
                           command.command == ConsoleASCIICode, outcome.ok, outcome.firstCode,
                           outcome.secondCode, answerWanted);
        } catch (const std::exception &e) {
          outcome.ok = false;
          outcome.firstCode = 15;
          Logger::Locked(logger)->errorStream << "OnConsoleMessage failed: " << e.what()
                                              << std::endl;
        }
      }
      // The board asked for no answer: none, whatever the outcome.
      if (!answerWanted)
        return boost::shared_ptr<PayloadMessage>();
      break;
    }
    }
  }

  // An answer longer than the link's largest frame (a long file list) cannot be sent whole.
  if (outcome.ok &&
      PayloadMessage::overheadSize + 2 + _COMM_HEADER_::wireSize + 2 + outcome.replyBody.size() >
          MaxLength) {
    Logger::Locked(logger)->errorStream
        << "Refusing forwarded command: its answer of " << outcome.replyBody.size()
        << " bytes does not fit a frame of at most " << MaxLength << " bytes" << std::endl;
    outcome = Outcome();
  }

  if (!outcome.ok) {
    // The failure codes do not reach the board; they are kept for the log.
    char text[96];
    std::snprintf(text, sizeof text,
                  "Refused forwarded command (structure 0x%02X, command 0x%04X) with codes %u, %u",
                  static_cast<unsigned>(command.structID), static_cast<unsigned>(command.command),
                  static_cast<unsigned>(outcome.firstCode),
                  static_cast<unsigned>(outcome.secondCode));
    Logger::Locked(logger)->infoStream << text << std::endl;
    PPSByteStream nak;
    nak << BWTGenericAck(PayloadMessage::SEND_FWD_ICD_CMD);
    return boost::make_shared<PayloadMessage>(PayloadMessage::BWT_NAK, destination, source,
                                              request->GetTransactionID(), nak.AsBytes());
  }

  const bool queued = PendingMessages(destination, "TRUE");
  const uint8_t replyType = outcome.replyBody.empty() ? uint8_t(PT_ACK) : outcome.replyType;
  PPSByteStream ack;
  ack << BWTGenericAck(queued ? PayloadMessage::SEND_FWD_ICD_CMD | PayloadMessage::flagMask
                              : PayloadMessage::SEND_FWD_ICD_CMD)
      << Level2Wrapper(replyType, message.GetHeader().packetID, outcome.replyBody,
                       Level2Wrapper::CRC_INCLUDED);
  return boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, destination, source,
                                            request->GetTransactionID(), ack.AsBytes());
}

// ---- Default handlers: every command is refused ----------------------------

void PayloadPortSlave::OnConsoleMessage(uint16_t, uint16_t, const Level2Wrapper &,
                                        const _CMD_FMT_1E_ &, const ByteArray &, bool, bool &ok,
                                        uint8_t &firstCode, uint8_t &secondCode, bool) {
  Logger::Locked(logger)->warningStream << "WARNING: no handler available for OnConsoleMessage"
                                        << std::endl;
  ok = false;
  firstCode = 5;
  secondCode = 2;
}

void PayloadPortSlave::OnInitFileWrite(uint16_t, const Level2Wrapper &, const _CMD_FMT_18_ &,
                                       const ByteArray &, bool &ok, uint8_t &firstCode,
                                       uint8_t &secondCode) {
  Logger::Locked(logger)->warningStream << "WARNING: no handler available for OnInitFileWrite"
                                        << std::endl;
  ok = false;
  firstCode = 5;
  secondCode = 2;
}

void PayloadPortSlave::OnWriteFileBlock(uint16_t, const Level2Wrapper &, const _CMD_FMT_19_ &,
                                        const ByteArray &, bool &, uint8_t &, uint8_t &) {}

void PayloadPortSlave::OnDeleteFile(uint16_t, const Level2Wrapper &, const _CMD_FMT_1A_ &, bool &ok,
                                    uint8_t &firstCode, uint8_t &secondCode) {
  Logger::Locked(logger)->warningStream << "WARNING: no handler available for OnDeleteFile"
                                        << std::endl;
  ok = false;
  firstCode = 5;
  secondCode = 2;
}

void PayloadPortSlave::OnReadFileRequest(uint16_t, const Level2Wrapper &, const _CMD_FMT_1B_ &,
                                         boost::shared_ptr<ByteArray> &, bool &, uint8_t &firstCode,
                                         uint8_t &secondCode) {
  Logger::Locked(logger)->warningStream << "WARNING: no handler available for OnReadFileRequest"
                                        << std::endl;
  firstCode = 5;
  secondCode = 2;
}

void PayloadPortSlave::OnGetFileList(uint16_t, const Level2Wrapper &, const _CMD_FMT_1C_ &,
                                     _ACK_FILE_LIST_COMMON_HEADER_ &,
                                     std::vector<_ACK_FILE_LIST_RECORD_> &, bool &ok,
                                     uint8_t &firstCode, uint8_t &secondCode) {
  Logger::Locked(logger)->warningStream << "WARNING: no handler available for OnGetFileList"
                                        << std::endl;
  ok = false;
  firstCode = 5;
  secondCode = 2;
}

void PayloadPortSlave::OnGetDetailedFileList(uint16_t, const Level2Wrapper &, const _CMD_FMT_1C_ &,
                                             _ACK_FILE_LIST_COMMON_HEADER_ &,
                                             std::vector<_ACK_FILE_LIST_DETAILED_RECORD_> &,
                                             bool &ok, uint8_t &firstCode, uint8_t &secondCode) {
  Logger::Locked(logger)->warningStream << "WARNING: no handler available for OnGetDetailedFileList"
                                        << std::endl;
  ok = false;
  firstCode = 5;
  secondCode = 2;
}

} // namespace Brinewright::Hostlink
