#pragma once

#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/slave/PayloadPortSlave.h"

#include "ByteTestSupport.h"
#include "RecordingLogger.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright::Hostlink::TestSupport {

inline Bytes Head(const TarvoFramework::ByteArray &bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(n, bytes.size())));
}

template <class Record> TarvoFramework::ByteArray Serialize(const Record &record) {
  PPSByteStream out;
  out << record;
  return out.AsBytes();
}

inline bool Contains(const std::vector<std::string> &lines, const std::string &part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string &line) { return line.find(part) != std::string::npos; });
}

// A slave whose level-1 and level-2 handlers count their calls and, where a test sets a
// behaviour, act as told; otherwise the base's defaults run.
class TestSlave : public PayloadPortSlave {
public:
  explicit TestSlave(RecordingLogger &logger,
                     const TarvoFramework::SerialPortSettings &settings = {},
                     TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort)
      : PayloadPortSlave(settings, logger, std::move(openPort)) {}

  std::atomic<bool> running{true};
  uint16_t mainTaskAddress = 0x0100;
  std::atomic<int> statusCalls{0};
  std::atomic<int> handlerCalls{0}; // any level-2 handler

  std::function<void(PayloadProtocol::_BWT_PIB_STATUS_ &, bool &)> status;
  std::function<void(std::vector<PayloadProtocol::_BWT_ID_PACKET_> &)> identity;
  std::function<void(PayloadProtocol::_ACK_PYLD_POWER_NOTIFICATION_RECORD_ &, bool &)> power;
  std::function<void(uint16_t, uint16_t, const TarvoFramework::ByteArray &, bool, bool &, bool)>
      console;
  std::function<void(const FCCMessage::_CMD_FMT_18_ &, bool &)> initFileWrite;
  std::function<void(const FCCMessage::_CMD_FMT_1B_ &,
                     boost::shared_ptr<TarvoFramework::ByteArray> &, bool &)>
      readFile;
  std::function<void(FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &,
                     std::vector<FCCMessage::_ACK_FILE_LIST_RECORD_> &, bool &)>
      fileList;
  std::function<void(FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &,
                     std::vector<FCCMessage::_ACK_FILE_LIST_DETAILED_RECORD_> &, bool &)>
      detailedFileList;

  std::atomic<bool> portOpen{false};

  // Input that arrives before the port is opened is lost, so the board waits for this.
  boost::shared_ptr<IHDLCPort> InitHDLC() override {
    auto port = PayloadPortSlave::InitHDLC();
    portOpen = true;
    return port;
  }
  bool Running() override { return running; }
  // Ends the loop as a controller's stop does.
  void Stop() {
    running = false;
    WakeLoop();
  }
  uint16_t MainTaskAddress() override { return mainTaskAddress; }

  void OnStatusRequest(const PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ &request,
                       PayloadProtocol::_BWT_PIB_STATUS_ &answer, bool &ok,
                       PayloadProtocol::ENakSummary &reason) override {
    ++statusCalls;
    if (status)
      status(answer, ok);
    else
      PayloadPortSlave::OnStatusRequest(request, answer, ok, reason);
  }
  void OnRequestIDReceived(const PayloadProtocol::_BWT_REQUEST_ID_ &request,
                           std::vector<PayloadProtocol::_BWT_ID_PACKET_> &packets) override {
    if (identity)
      identity(packets);
    else
      PayloadPortSlave::OnRequestIDReceived(request, packets);
  }
  void OnPowerNotification(const PayloadProtocol::_PYLD_POWER_NOTIFICATION_ &notification,
                           PayloadProtocol::_ACK_PYLD_POWER_NOTIFICATION_RECORD_ &answer, bool &ok,
                           PayloadProtocol::ENakSummary &reason) override {
    if (power)
      power(answer, ok);
    else
      PayloadPortSlave::OnPowerNotification(notification, answer, ok, reason);
  }
  Outcome OnConsoleMessage(uint16_t source, uint16_t destination,
                           const FCCMessage::Level2Wrapper &message,
                           const FCCMessage::_CMD_FMT_1E_ &record,
                           const TarvoFramework::ByteArray &bytes, bool ascii,
                           bool answerWanted) override {
    ++handlerCalls;
    if (!console)
      return PayloadPortSlave::OnConsoleMessage(source, destination, message, record, bytes, ascii,
                                                answerWanted);
    Outcome outcome = Outcome::Refused(NakCode::ConsoleFailed);
    console(source, destination, bytes, ascii, outcome.ok, answerWanted);
    return outcome;
  }
  Outcome OnInitFileWrite(uint16_t destination, const FCCMessage::Level2Wrapper &message,
                          const FCCMessage::_CMD_FMT_18_ &record,
                          const TarvoFramework::ByteArray &data) override {
    ++handlerCalls;
    if (!initFileWrite)
      return PayloadPortSlave::OnInitFileWrite(destination, message, record, data);
    Outcome outcome;
    initFileWrite(record, outcome.ok);
    return outcome;
  }
  Outcome OnWriteFileBlock(uint16_t destination, const FCCMessage::Level2Wrapper &message,
                           const FCCMessage::_CMD_FMT_19_ &record,
                           const TarvoFramework::ByteArray &data) override {
    ++handlerCalls;
    return PayloadPortSlave::OnWriteFileBlock(destination, message, record, data);
  }
  Outcome OnDeleteFile(uint16_t destination, const FCCMessage::Level2Wrapper &message,
                       const FCCMessage::_CMD_FMT_1A_ &record) override {
    ++handlerCalls;
    return PayloadPortSlave::OnDeleteFile(destination, message, record);
  }
  Outcome OnReadFileRequest(uint16_t destination, const FCCMessage::Level2Wrapper &message,
                            const FCCMessage::_CMD_FMT_1B_ &record,
                            boost::shared_ptr<TarvoFramework::ByteArray> &data,
                            bool &endOfFile) override {
    ++handlerCalls;
    if (!readFile)
      return PayloadPortSlave::OnReadFileRequest(destination, message, record, data, endOfFile);
    readFile(record, data, endOfFile);
    return Outcome();
  }
  Outcome OnGetFileList(uint16_t destination, const FCCMessage::Level2Wrapper &message,
                        const FCCMessage::_CMD_FMT_1C_ &record,
                        FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header,
                        std::vector<FCCMessage::_ACK_FILE_LIST_RECORD_> &records) override {
    ++handlerCalls;
    if (!fileList)
      return PayloadPortSlave::OnGetFileList(destination, message, record, header, records);
    Outcome outcome;
    fileList(header, records, outcome.ok);
    return outcome;
  }
  Outcome OnGetDetailedFileList(
      uint16_t destination, const FCCMessage::Level2Wrapper &message,
      const FCCMessage::_CMD_FMT_1C_ &record, FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header,
      std::vector<FCCMessage::_ACK_FILE_LIST_DETAILED_RECORD_> &records) override {
    ++handlerCalls;
    if (!detailedFileList)
      return PayloadPortSlave::OnGetDetailedFileList(destination, message, record, header, records);
    Outcome outcome;
    detailedFileList(header, records, outcome.ok);
    return outcome;
  }
};

// A wrapper that records what becomes of it.
class RecordingWrapper : public PayloadPortSlave::MessageWrapper {
public:
  RecordingWrapper(boost::shared_ptr<PayloadMessage> message, std::vector<std::string> &events,
                   std::string name)
      : MessageWrapper(message), events_(events), name_(std::move(name)) {}
  int failTransmits = 0; // OnTransmit throws this many times

  void OnDiscard() override { events_.push_back("discard " + name_); }
  void OnEnqueue() override { events_.push_back("enqueue " + name_); }
  void OnTransmit() override {
    if (failTransmits > 0) {
      --failTransmits;
      throw std::runtime_error("announcement failed");
    }
    events_.push_back("transmit " + name_);
  }

private:
  std::vector<std::string> &events_;
  std::string name_;
};

} // namespace Brinewright::Hostlink::TestSupport
