// The level-2 commands that the board forwards in SEND_FWD_ICD_CMD: a table of the commands,
// the checks and handler of each, and the level-1 answer carrying a level-2 reply.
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

using Outcome = PayloadPortSlave::Outcome;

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

// Runs a file handler. Whatever it throws refuses the command (the preset refusal): the board
// gets an answer to every request whose message was sound.
template <class Handler> Outcome Refusing(Logger &logger, const char *name, Handler handler) {
  std::string failure;
  try {
    return handler();
  } catch (const std::exception &e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  Logger::Locked(logger)->errorStream << name << " failed: " << failure << std::endl;
  return Outcome();
}

// One forwarded command, as its handler is called.
struct Forwarded {
  PayloadPortSlave &slave;
  Logger &logger;
  uint16_t source;
  uint16_t destination;
  const Level2Wrapper &message;
  uint16_t commandCode;
  bool answerWanted;
};

// What a command came to: the outcome, the reply on success, and whether the board is
// answered at all.
struct Answer {
  Outcome outcome;
  uint8_t replyType = PT_ACK;
  ByteArray replyBody;
  bool unanswered = false;
};

// Reads the command's record from the body, checks it and runs its handler.
using Run = Answer (*)(const Forwarded &, PPSByteStream &body, const char *handler);

Answer InitFileWrite(const Forwarded &f, PPSByteStream &body, const char *handler) {
  _CMD_FMT_18_ record;
  ByteArray bytes;
  ReadWithBytes(body, record, &_CMD_FMT_18_::dataCount, bytes, "CMD_FMT_18");
  Answer answer;
  if (ValidInitFileWrite(record))
    answer.outcome = Refusing(f.logger, handler, [&] {
      return f.slave.OnInitFileWrite(f.destination, f.message, record, bytes);
    });
  return answer;
}

Answer WriteFileBlock(const Forwarded &f, PPSByteStream &body, const char *handler) {
  _CMD_FMT_19_ record;
  ByteArray bytes;
  ReadWithBytes(body, record, &_CMD_FMT_19_::dataCount, bytes, "CMD_FMT_19");
  Answer answer;
  if (record.fileID != _CMD_FMT_18_::invalidFileID)
    answer.outcome = Refusing(f.logger, handler, [&] {
      return f.slave.OnWriteFileBlock(f.destination, f.message, record, bytes);
    });
  return answer;
}

Answer DeleteFile(const Forwarded &f, PPSByteStream &body, const char *handler) {
  _CMD_FMT_1A_ record;
  ReadAlone(body, record, "CMD_FMT_1A");
  Answer answer;
  answer.outcome = Refusing(f.logger, handler,
                            [&] { return f.slave.OnDeleteFile(f.destination, f.message, record); });
  return answer;
}

Answer ReadFile(const Forwarded &f, PPSByteStream &body, const char *handler) {
  _CMD_FMT_1B_ record;
  ReadAlone(body, record, "CMD_FMT_1B");
  // A block larger than one frame carries is read short; its end-of-file flag stays clear
  // and the board reads on from where the answer ends.
  if (record.maxBlockSize == 0 || record.maxBlockSize > MaxReadFileData)
    record.maxBlockSize = MaxReadFileData;
  boost::shared_ptr<ByteArray> fileData;
  bool endOfFile = false;
  Answer answer;
  answer.outcome = Refusing(f.logger, handler, [&] {
    return f.slave.OnReadFileRequest(f.destination, f.message, record, fileData, endOfFile);
  });
  answer.outcome.ok = fileData && fileData->size() <= MaxReadFileData;
  if (answer.outcome.ok) {
    _ACK_READ_FILE_ ack;
    ack.storageControllerAddress = record.storageControllerAddress;
    ack.offset = record.offset;
    ack.eof = endOfFile ? _ACK_READ_FILE_::endOfFile : 0;
    ack.dataCount = static_cast<uint16_t>(fileData->size());
    PPSByteStream reply;
    reply << ack;
    ContainerOut<const ByteArray>(*fileData).StreamOut(reply);
    answer.replyType = PT_READ_FILE_ACK;
    answer.replyBody = reply.AsBytes();
  }
  return answer;
}

// The two list commands, told apart by their records and the handler that fills them.
template <class Record>
using ListHandler = Outcome (PayloadPortSlave::*)(uint16_t, const Level2Wrapper &,
                                                  const _CMD_FMT_1C_ &,
                                                  _ACK_FILE_LIST_COMMON_HEADER_ &,
                                                  std::vector<Record> &);

template <class Record, ListHandler<Record> List, uint8_t ReplyType>
Answer FileList(const Forwarded &f, PPSByteStream &body, const char *handler) {
  _CMD_FMT_1C_ record;
  ReadAlone(body, record, "CMD_FMT_1C");
  _ACK_FILE_LIST_COMMON_HEADER_ header;
  std::vector<Record> records;
  Answer answer;
  answer.outcome = Refusing(f.logger, handler, [&] {
    return (f.slave.*List)(f.destination, f.message, record, header, records);
  });
  if (answer.outcome.ok) {
    PPSByteStream reply;
    reply << header;
    ContainerOut<const std::vector<Record>>(records).StreamOut(reply);
    answer.replyType = ReplyType;
    answer.replyBody = reply.AsBytes();
  }
  return answer;
}

Answer ConsoleInput(const Forwarded &f, PPSByteStream &body, const char *handler) {
  _CMD_FMT_1E_ record;
  ByteArray bytes;
  ReadWithBytes(body, record, &_CMD_FMT_1E_::textCount, bytes, "CMD_FMT_1E");
  Answer answer;
  // The board asked for no answer: none, whatever the outcome.
  answer.unanswered = !f.answerWanted;
  if (record.destinationAddress != f.destination) {
    answer.outcome = Outcome::Refused(NakCode::ConsoleOtherTask);
  } else if (bytes.empty()) {
    answer.outcome = Outcome::Refused(NakCode::ConsoleEmpty);
  } else {
    try {
      answer.outcome = f.slave.OnConsoleMessage(f.source, f.destination, f.message, record, bytes,
                                                f.commandCode == ConsoleASCIICode, f.answerWanted);
    } catch (const std::exception &e) {
      answer.outcome = Outcome::Refused(NakCode::ConsoleFailed);
      Logger::Locked(f.logger)->errorStream << handler << " failed: " << e.what() << std::endl;
    }
  }
  return answer;
}

// The commands a payload takes, by structure ID. Each takes one command code, console input
// either of two; another code is refused as wrongCode says.
struct Command {
  uint8_t structID;
  uint16_t code;
  uint16_t otherCode;
  Outcome wrongCode;
  const char *handler;
  Run run;
};

const Outcome wrongFileCommand = Outcome::Refused(NakCode::Refused, NakReason::WrongCommandCode);
const Outcome unknownCommand =
    Outcome::Refused(NakCode::UnknownCommand, NakReason::WrongCommandCode);

const Command commands[] = {
    {InitFileWriteID, InitFileWriteCode, InitFileWriteCode, wrongFileCommand, "OnInitFileWrite",
     InitFileWrite},
    {WriteFileBlockID, WriteFileBlockCode, WriteFileBlockCode, wrongFileCommand, "OnWriteFileBlock",
     WriteFileBlock},
    {DeleteFileID, DeleteFileCode, DeleteFileCode, wrongFileCommand, "OnDeleteFile", DeleteFile},
    {ReadFileID, ReadFileCode, ReadFileCode, wrongFileCommand, "OnReadFileRequest", ReadFile},
    {DetailedFileListID, DetailedFileListCode, DetailedFileListCode, wrongFileCommand,
     "OnGetDetailedFileList",
     FileList<_ACK_FILE_LIST_DETAILED_RECORD_, &PayloadPortSlave::OnGetDetailedFileList,
              PT_ACK_DETAILED_FILE_LIST>},
    {ConsoleInputID, ConsoleASCIICode, ConsoleBinaryCode, unknownCommand, "OnConsoleMessage",
     ConsoleInput},
    {FileListID, FileListCode, FileListCode, wrongFileCommand, "OnGetFileList",
     FileList<_ACK_FILE_LIST_RECORD_, &PayloadPortSlave::OnGetFileList, PT_ACK_FILE_LIST>},
};

const Command *FindCommand(uint8_t structID) {
  for (const Command &command : commands)
    if (command.structID == structID)
      return &command;
  return nullptr;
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

  Answer answer;
  if (message.GetHeader().packetType == PT_COMMAND) {
    const Command *found = FindCommand(command.structID);
    if (!found) {
      answer.outcome = unknownCommand;
    } else if (command.command != found->code && command.command != found->otherCode) {
      answer.outcome = found->wrongCode;
    } else {
      const Forwarded forwarded{*this,   logger,          source,      destination,
                                message, command.command, answerWanted};
      answer = found->run(forwarded, body, found->handler);
      if (answer.unanswered)
        return boost::shared_ptr<PayloadMessage>();
    }
  }
  Outcome &outcome = answer.outcome;

  // An answer longer than the link's largest frame (a long file list) cannot be sent whole.
  if (outcome.ok &&
      PayloadMessage::overheadSize + 2 + _COMM_HEADER_::wireSize + 2 + answer.replyBody.size() >
          MaxLength) {
    Logger::Locked(logger)->errorStream
        << "Refusing forwarded command: its answer of " << answer.replyBody.size()
        << " bytes does not fit a frame of at most " << MaxLength << " bytes" << std::endl;
    outcome = Outcome();
  }

  if (!outcome.ok) {
    // The failure codes do not reach the board; they are kept for the log.
    char text[96];
    std::snprintf(text, sizeof text,
                  "Refused forwarded command (structure 0x%02X, command 0x%04X) with codes %u, %u",
                  static_cast<unsigned>(command.structID), static_cast<unsigned>(command.command),
                  static_cast<unsigned>(outcome.nakCode), static_cast<unsigned>(outcome.nakReason));
    Logger::Locked(logger)->infoStream << text << std::endl;
    PPSByteStream nak;
    nak << BWTGenericAck(PayloadMessage::SEND_FWD_ICD_CMD);
    return boost::make_shared<PayloadMessage>(PayloadMessage::BWT_NAK, destination, source,
                                              request->GetTransactionID(), nak.AsBytes());
  }

  const bool queued = PendingMessages(destination, "TRUE");
  const uint8_t replyType = answer.replyBody.empty() ? uint8_t(PT_ACK) : answer.replyType;
  PPSByteStream ack;
  ack << BWTGenericAck(queued ? PayloadMessage::SEND_FWD_ICD_CMD | PayloadMessage::flagMask
                              : PayloadMessage::SEND_FWD_ICD_CMD)
      << Level2Wrapper(replyType, message.GetHeader().packetID, answer.replyBody,
                       Level2Wrapper::CRC_INCLUDED);
  return boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, destination, source,
                                            request->GetTransactionID(), ack.AsBytes());
}

// ---- Default handlers: every command is refused ----------------------------

namespace {

Outcome NoHandler(Logger &logger, const char *handler) {
  Logger::Locked(logger)->warningStream << "WARNING: no handler available for " << handler
                                        << std::endl;
  return Outcome();
}

} // namespace

Outcome PayloadPortSlave::OnConsoleMessage(uint16_t, uint16_t, const Level2Wrapper &,
                                           const _CMD_FMT_1E_ &, const ByteArray &, bool, bool) {
  return NoHandler(logger, "OnConsoleMessage");
}

Outcome PayloadPortSlave::OnInitFileWrite(uint16_t, const Level2Wrapper &, const _CMD_FMT_18_ &,
                                          const ByteArray &) {
  return NoHandler(logger, "OnInitFileWrite");
}

Outcome PayloadPortSlave::OnWriteFileBlock(uint16_t, const Level2Wrapper &, const _CMD_FMT_19_ &,
                                           const ByteArray &) {
  return Outcome();
}

Outcome PayloadPortSlave::OnDeleteFile(uint16_t, const Level2Wrapper &, const _CMD_FMT_1A_ &) {
  return NoHandler(logger, "OnDeleteFile");
}

Outcome PayloadPortSlave::OnReadFileRequest(uint16_t, const Level2Wrapper &, const _CMD_FMT_1B_ &,
                                            boost::shared_ptr<ByteArray> &, bool &) {
  return NoHandler(logger, "OnReadFileRequest");
}

Outcome PayloadPortSlave::OnGetFileList(uint16_t, const Level2Wrapper &, const _CMD_FMT_1C_ &,
                                        _ACK_FILE_LIST_COMMON_HEADER_ &,
                                        std::vector<_ACK_FILE_LIST_RECORD_> &) {
  return NoHandler(logger, "OnGetFileList");
}

Outcome PayloadPortSlave::OnGetDetailedFileList(uint16_t, const Level2Wrapper &,
                                                const _CMD_FMT_1C_ &,
                                                _ACK_FILE_LIST_COMMON_HEADER_ &,
                                                std::vector<_ACK_FILE_LIST_DETAILED_RECORD_> &) {
  return NoHandler(logger, "OnGetDetailedFileList");
}

} // namespace Brinewright::Hostlink
