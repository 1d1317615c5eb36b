#pragma once

#include "SimulatorLine.h"

#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/slave/HDLCPort.h"
#include "HostlinkLib/slave/PayloadProtocol.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Brinewright::BoardSim {

// The command-and-control board's end of the board link, for tests and the demo: the master
// side of a fresh pseudo-terminal whose slave is published at a path that the payload opens
// as its serial port. It sends one request at a time and waits for the answer carrying the
// request's transaction ID, sending the request again after each answer time-out as the
// board does; it also repeats requests unchanged, sends requests that want no answer, raw
// bytes and forwarded level-2 commands, and records everything that passes.
//
// Used by one thread at a time.
class BoardSimulator {
public:
  struct Settings {
    uint16_t boardAddress = 0x0300;   // the board's own address, the source of its requests
    uint16_t payloadAddress = 0x0100; // the payload's main task, where requests go
    unsigned answerTimeoutMs = 2000;  // how long one try waits for its answer
    unsigned retries = 2;             // further tries after a try without an answer
    unsigned pauseInFrameMs = 0;      // a pause in the middle of each request, as a board
                                      // whose sending stalls; 0: none
  };

  struct Record {
    enum Kind {
      Request,    // a request sent (also each resend)
      Answer,     // the answer to the request waited for
      Stray,      // a well-formed message that answered no request waited for
      Unparsable, // a frame that is no level-1 message
      Raw         // bytes sent as they are
    };
    Kind kind;
    TarvoFramework::ByteArray frame; // unescaped frame; for Raw, the bytes as sent
    boost::shared_ptr<Hostlink::PayloadMessage> message;
    std::string note; // for Unparsable, why
  };

  // The link is a symbolic link made (or replaced) at linkPath.
  BoardSimulator(const std::string &linkPath, TarvoFramework::Logger &logger);
  BoardSimulator(const std::string &linkPath, TarvoFramework::Logger &logger,
                 const Settings &settings);
  BoardSimulator(const BoardSimulator &) = delete;
  BoardSimulator &operator=(const BoardSimulator &) = delete;

  const std::string &LinkPath() const { return line_.LinkPath(); }
  const Settings &GetSettings() const { return settings_; }

  // A request from the board to the payload with the next transaction ID.
  Hostlink::PayloadMessage MakeRequest(uint16_t type, const TarvoFramework::ByteArray &data,
                                       bool noAck = false);
  // Sends the request and returns its answer, or empty when every try timed out. A request
  // with the no-ack flag is not waited for (its answer, if any, shows up as a stray).
  boost::shared_ptr<Hostlink::PayloadMessage> Exchange(const Hostlink::PayloadMessage &request);
  // Sends the last request again, unchanged, and waits as Exchange does.
  boost::shared_ptr<Hostlink::PayloadMessage> Repeat();

  // The board's requests. A status request carries the present time and a valid fix unless
  // the caller gives its own.
  boost::shared_ptr<Hostlink::PayloadMessage> RequestStatus(bool noAck = false);
  boost::shared_ptr<Hostlink::PayloadMessage>
  RequestStatus(const Hostlink::PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ &status,
                bool noAck = false);
  boost::shared_ptr<Hostlink::PayloadMessage> RequestWaitingPacket();
  boost::shared_ptr<Hostlink::PayloadMessage> RequestID();
  boost::shared_ptr<Hostlink::PayloadMessage> NotifyPower();
  // A level-2 message (as it travels: header, body, CRC) forwarded in SEND_FWD_ICD_CMD.
  boost::shared_ptr<Hostlink::PayloadMessage>
  ForwardCommand(const TarvoFramework::ByteArray &level2Message, bool noAck = false);
  // Console input for the payload program at the target address, in ASCII, as the board
  // forwards its operator's console line: sent to that address, with the level-2 packet ID
  // that the program's answer carries back.
  boost::shared_ptr<Hostlink::PayloadMessage> SendConsole(uint16_t target, const std::string &text,
                                                          uint32_t packetID);
  // Bytes written to the line as they are: garbage, broken frames.
  void SendRaw(const TarvoFramework::ByteArray &bytes);

  // One polling round as the board makes it: a status request, then, while the answers
  // say that messages wait, waiting-packet requests. Returns the messages fetched.
  std::vector<boost::shared_ptr<Hostlink::PayloadMessage>> Poll();

  // A level-2 command from the board (packet type 10) with its CRC: the command prefix
  // (structure ID, command code), then the record bytes.
  static TarvoFramework::ByteArray MakeCommand(uint8_t structID, uint16_t command,
                                               const TarvoFramework::ByteArray &record,
                                               uint32_t packetID);
  // One block of a payload program's answer to console input, as the board fetches it.
  struct ConsoleBlock {
    uint16_t source = 0;   // the program's address
    uint32_t packetID = 0; // that of the console input answered
    bool failure = false;  // the text describes why the input failed
    bool last = true;      // no further block follows
    std::string text;
  };
  // Reads a fetched message as a console answer block; false for any other message.
  static bool ReadConsoleBlock(const Hostlink::PayloadMessage &message, ConsoleBlock &block);
  // Whether a BWT_ACK's first data word carries the more-messages-waiting bit.
  static bool MessagesWaiting(const Hostlink::PayloadMessage &answer);

  // Everything sent and received, in order.
  const std::vector<Record> &Transcript() const { return transcript_; }
  // The transcript's records of one kind.
  std::vector<Record> Records(Record::Kind kind) const;

private:
  void SendFrame(const TarvoFramework::ByteArray &frame);
  boost::shared_ptr<Hostlink::PayloadMessage> AwaitAnswer(uint16_t transactionID);
  void Note(Record::Kind kind, const TarvoFramework::ByteArray &frame,
            boost::shared_ptr<Hostlink::PayloadMessage> message, const std::string &note = "");

  Settings settings_;
  Simulators::SimulatorLine line_;
  Hostlink::HDLCPort link_;
  uint16_t nextTransactionID_ = 1;
  Hostlink::PayloadMessage lastRequest_;
  std::vector<Record> transcript_;
};

} // namespace Brinewright::BoardSim
