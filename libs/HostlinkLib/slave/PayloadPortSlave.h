#pragma once

#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/Level2Wrapper.h"
#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/slave/IHDLCPort.h"
#include "HostlinkLib/slave/PayloadProtocol.h"
#include "TarvoFramework/concurrency/ThreadSafeQueue.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/serial/WakeDescriptor.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Brinewright::Hostlink {

// The NAK codes of a refused forwarded command.
namespace NakCode {
// No handler, a failed check, no storage controller, a file not found or out of bounds.
constexpr uint8_t Refused = 5;
constexpr uint8_t FileExists = 8;
constexpr uint8_t FileReadOnly = 9;
// A structure not served, or console input of another command code.
constexpr uint8_t UnknownCommand = 10;
// The file's CRC does not match, or it has no check values.
constexpr uint8_t FileCRCCheck = 11;
constexpr uint8_t FileMD5Check = 12;
constexpr uint8_t FileSystemFull = 13;
// An input/output error, or a missing storage directory.
constexpr uint8_t FileIOError = 14;
// Console input: a function code above 1, no bytes, addressed to another task, a handler that
// failed, and no storage controller for its address.
constexpr uint8_t ConsoleFunction = 12;
constexpr uint8_t ConsoleEmpty = 13;
constexpr uint8_t ConsoleOtherTask = 14;
constexpr uint8_t ConsoleFailed = 15;
constexpr uint8_t ConsoleNoStorageController = 31;
} // namespace NakCode

// The NAK reasons that go with the codes.
namespace NakReason {
constexpr uint8_t NoStorageController = 0;
constexpr uint8_t WrongCommandCode = 1;
constexpr uint8_t FileCommand = 2;
constexpr uint8_t ConsoleNoStorageController = 3;
} // namespace NakReason

// The payload computer's end of the board link. The command-and-control board is the
// master: it sends one level-1 request at a time and the payload only answers. Run serves
// the link on the calling thread: receive a frame, hand it to the handler of its type,
// send the answer, and send the stored answer again when the board repeats a request.
// Messages the payload originates wait in per-board queues until the board asks for them
// with REQUEST_WAITING_PACKET.
//
// A base class: each handler has a default that logs and answers minimally, and the
// board-link controller overrides them. Only the loop's thread uses the port and the
// (last request, last answer) pair; any thread may queue, flush and test the queues.
class PayloadPortSlave {
public:
  // The largest frame on the link.
  static constexpr uint32_t MaxLength = 560;
  // The most data a message can carry and still go out in one frame: the board drops a longer
  // frame, as this side's receiver does.
  static constexpr uint32_t MaxDataLength = MaxLength - PayloadMessage::overheadSize;
  // The pause after a receive that failed on the port, so that a port failing at once is not
  // retried in a tight loop.
  static constexpr uint32_t FailurePauseMs = 500;
  // The longest debug text queued; longer texts are cut.
  static constexpr std::size_t MaxDebugMessageLength = 200;

  // One queued outgoing message; derived wrappers announce what becomes of it.
  class MessageWrapper {
  public:
    explicit MessageWrapper(boost::shared_ptr<PayloadMessage> message) : message_(message) {}
    virtual ~MessageWrapper() = default;
    const boost::shared_ptr<PayloadMessage> &GetMessage() const { return message_; }

    // Flushed from its queue, dropped by its bound, or refused as longer than a frame; runs
    // with no queue lock held. The wrapper tells its sender, where the sender can learn.
    virtual void OnDiscard() {}
    // Queued; runs after the map's lock has been released.
    virtual void OnEnqueue() {}
    // About to be handed to the board; runs with the map and queue locks held, so it must
    // not call back into the queues. When it throws, the message stays queued.
    virtual void OnTransmit() {}

  private:
    boost::shared_ptr<PayloadMessage> message_;
  };

  using WrapperPtr = boost::shared_ptr<MessageWrapper>;
  using WrapperQueue = TarvoFramework::ThreadSafeQueue<WrapperPtr>;

  // Outgoing queues, one per board ID, created on a board's first message, each of at most
  // MaxQueuedMessages: a board that does not poll must not cost memory without end.
  // Lock order: the map's mutex, then a queue's own lock.
  class ThreadSafeMap {
  public:
    // Far more than a polling board leaves waiting (it takes one each poll), a few
    // megabytes at the largest messages.
    static constexpr unsigned MaxQueuedMessages = 1000;

    ThreadSafeMap() = default;
    ThreadSafeMap(const ThreadSafeMap &) = delete;
    ThreadSafeMap &operator=(const ThreadSafeMap &) = delete;

    // Appends; on a full queue its oldest message is dropped first and returned (its
    // OnDiscard is the caller's, with no lock held), else an empty pointer.
    WrapperPtr Enqueue(uint8_t boardID, WrapperPtr wrapper);
    WrapperPtr Enqueue(uint8_t boardID, boost::shared_ptr<PayloadMessage> message);
    // The messages of the board dropped since its queue was last empty.
    unsigned Dropped(uint8_t boardID) const;
    // Once the board's queue is empty: the count of its drop episode, which ends; else 0.
    unsigned EndDropEpisode(uint8_t boardID);
    // Takes the board's front message after its wrapper's OnTransmit; false when none.
    bool TryDequeue(uint8_t boardID, boost::shared_ptr<PayloadMessage> &message);
    // The front wrapper, removed; empty when the board has no queue, QueueEmpty when its
    // queue is empty.
    WrapperPtr Dequeue(uint8_t boardID);
    bool Empty(uint8_t boardID) const;
    unsigned Size(uint8_t boardID) const;
    // Of the map: whether any board has a queue, and how many boards have one.
    bool Empty() const;
    unsigned Size() const;
    // Discards the board's messages, then calls OnDiscard on each, in queue order, with
    // no lock held. The board's empty queue stays.
    void Flush(uint8_t boardID);
    // Drops every queue without calling OnDiscard.
    void Flush();

  private:
    boost::shared_ptr<WrapperQueue> Find(uint8_t boardID) const;

    mutable boost::mutex mutex_;
    std::map<uint8_t, boost::shared_ptr<WrapperQueue>> queues_;
    std::map<uint8_t, unsigned> dropped_; // boards in a drop episode
  };

  // The line is opened with openPort from the settings: the real port unless a test hands
  // another.
  PayloadPortSlave(const TarvoFramework::SerialPortSettings &settings,
                   TarvoFramework::Logger &logger,
                   TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  PayloadPortSlave(const PayloadPortSlave &) = delete;
  PayloadPortSlave &operator=(const PayloadPortSlave &) = delete;
  virtual ~PayloadPortSlave() = default;

  // Opens the serial port from the settings and wraps it in a frame port that waits for a
  // request without a time and is woken by WakeLoop.
  virtual boost::shared_ptr<IHDLCPort> InitHDLC();
  // InitHDLC, then the loop.
  virtual void Run();
  // The protocol loop; returns once Running() is false.
  virtual void Run(boost::shared_ptr<IHDLCPort> port);
  // Ends the loop's wait for a request (and its pause after a failure) at once, so that it
  // looks at Running() now: whoever turns Running() false from another thread calls it after.
  // Any thread may call it; a quiet link costs the loop no wake-up of its own.
  void WakeLoop();

  // Queues. An address stands for its board (high byte); 0xFF stands for the board of
  // MainTaskAddress() when taking, testing or flushing.
  virtual boost::shared_ptr<PayloadMessage> DequeueMessage(uint16_t address);
  // Files the wrapper under the board of its message's source address, then OnEnqueue. A
  // message longer than a frame would be lost at the board once sent, so it is refused here:
  // one error line, the wrapper's OnDiscard, and false.
  virtual bool EnqueueMessage(boost::shared_ptr<MessageWrapper> wrapper);
  virtual bool EnqueueMessage(boost::shared_ptr<PayloadMessage> message);
  // Why the message cannot go to the board in one frame; empty when it can.
  static std::string FrameFault(const PayloadMessage &message);
  virtual void FlushMessageQueue(uint16_t address);
  virtual bool HaveMessagesQueued(uint16_t address);
  // Queues a debug text (at most 200 bytes) for the board of MainTaskAddress().
  virtual void EnqueueDebugMessage(const std::string &text, uint8_t value);

  // One received frame, parsed; empty when the wait ended without a frame.
  virtual boost::shared_ptr<PayloadMessage> WaitForMessage(boost::shared_ptr<IHDLCPort> port);
  // Encodes an unescaped frame and writes it.
  virtual void SendBytes(boost::shared_ptr<IHDLCPort> port, const TarvoFramework::ByteArray &frame);

  // The level-1 dispatch: the answer to a request, or empty for none. Record errors throw.
  virtual boost::shared_ptr<PayloadMessage>
  OnMessageReceived(boost::shared_ptr<PayloadMessage> request, bool duplicateHeader);
  // The forwarded level-2 command dispatch (SEND_FWD_ICD_CMD).
  virtual boost::shared_ptr<PayloadMessage>
  OnICDMessageReceived(boost::shared_ptr<PayloadMessage> request);
  virtual void OnACKRequestedPacketReceived(boost::shared_ptr<PayloadMessage> request);
  virtual void OnTelemetryReceived(boost::shared_ptr<PayloadMessage> request);

  // What a forwarded command came to: done, or refused with a NAK code and reason, which reach
  // only the log (the board's NAK carries the refused type alone). A handler starts from a
  // refusal with NakCode::Refused and NakReason::FileCommand.
  struct Outcome {
    bool ok = false;
    uint8_t nakCode = NakCode::Refused;
    uint8_t nakReason = NakReason::FileCommand;

    static Outcome Done() { return Outcome{true, NakCode::Refused, NakReason::FileCommand}; }
    static Outcome Refused(uint8_t code, uint8_t reason = NakReason::FileCommand) {
      return Outcome{false, code, reason};
    }
  };

  // Forwarded command handlers; the defaults refuse. Except for console input, the first
  // argument is the level-1 request's destination address.
  virtual Outcome OnConsoleMessage(uint16_t sourceAddress, uint16_t destinationAddress,
                                   const FCCMessage::Level2Wrapper &message,
                                   const FCCMessage::_CMD_FMT_1E_ &record,
                                   const TarvoFramework::ByteArray &consoleBytes, bool ascii,
                                   bool answerWanted);
  virtual Outcome OnInitFileWrite(uint16_t destinationAddress,
                                  const FCCMessage::Level2Wrapper &message,
                                  const FCCMessage::_CMD_FMT_18_ &record,
                                  const TarvoFramework::ByteArray &data);
  virtual Outcome OnWriteFileBlock(uint16_t destinationAddress,
                                   const FCCMessage::Level2Wrapper &message,
                                   const FCCMessage::_CMD_FMT_19_ &record,
                                   const TarvoFramework::ByteArray &data);
  virtual Outcome OnDeleteFile(uint16_t destinationAddress,
                               const FCCMessage::Level2Wrapper &message,
                               const FCCMessage::_CMD_FMT_1A_ &record);
  // Success is returning data, whatever the outcome says; set endOfFile when the block reaches
  // the end of the file.
  virtual Outcome OnReadFileRequest(uint16_t destinationAddress,
                                    const FCCMessage::Level2Wrapper &message,
                                    const FCCMessage::_CMD_FMT_1B_ &record,
                                    boost::shared_ptr<TarvoFramework::ByteArray> &data,
                                    bool &endOfFile);
  virtual Outcome OnGetFileList(uint16_t destinationAddress,
                                const FCCMessage::Level2Wrapper &message,
                                const FCCMessage::_CMD_FMT_1C_ &record,
                                FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header,
                                std::vector<FCCMessage::_ACK_FILE_LIST_RECORD_> &records);
  virtual Outcome
  OnGetDetailedFileList(uint16_t destinationAddress, const FCCMessage::Level2Wrapper &message,
                        const FCCMessage::_CMD_FMT_1C_ &record,
                        FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header,
                        std::vector<FCCMessage::_ACK_FILE_LIST_DETAILED_RECORD_> &records);

  // Level-1 handlers.
  virtual void OnPowerNotification(const PayloadProtocol::_PYLD_POWER_NOTIFICATION_ &notification,
                                   PayloadProtocol::_ACK_PYLD_POWER_NOTIFICATION_RECORD_ &answer,
                                   bool &ok, PayloadProtocol::ENakSummary &reason);
  virtual void OnRequestIDReceived(const PayloadProtocol::_BWT_REQUEST_ID_ &request,
                                   std::vector<PayloadProtocol::_BWT_ID_PACKET_> &packets);
  virtual void OnStatusRequest(const PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ &request,
                               PayloadProtocol::_BWT_PIB_STATUS_ &status, bool &ok,
                               PayloadProtocol::ENakSummary &reason);

  // Tested once per request; the loop returns when it is false.
  virtual bool Running();
  // True when the address's board differs from that of MainTaskAddress().
  virtual bool SendNaksForAddress(uint16_t address);
  virtual uint16_t MainTaskAddress();

protected:
  TarvoFramework::Logger &logger;

private:
  // Loop steps 3 to 7 for one parsed request.
  void Serve(const boost::shared_ptr<IHDLCPort> &port,
             const boost::shared_ptr<PayloadMessage> &request);
  uint8_t QueueBoardID(uint16_t address);
  // The waiting-packet answer, or empty for the NAK.
  boost::shared_ptr<PayloadMessage> TakeWaitingPacket(const PayloadMessage &request);
  // Logs "Have pending messages = ..." when it is of interest; returns the flag.
  bool PendingMessages(uint16_t address, const char *trueText);
  // The line that ends a board's drop episode, once its queue is empty.
  void EndDropEpisode(uint8_t boardID);

  TarvoFramework::SerialPortSettings settings_;
  TarvoFramework::SerialPortFactory openPort_;
  PayloadMessage::Header lastRequestHeader_;
  boost::shared_ptr<PayloadMessage> lastAnswer_;
  // Set by WaitForMessage when what failed was a received frame that does not parse, not the
  // port; the loop's thread alone uses it.
  bool badFrame_ = false;
  ThreadSafeMap queues_;
  // Polled by the frame port's waits beside the line (InitHDLC); shared with the port, which
  // its holder may keep after the slave.
  boost::shared_ptr<TarvoFramework::WakeDescriptor> wake_;
};

} // namespace Brinewright::Hostlink
