/*
 * Defines the Boost.Statechart events that bring requests, modem output and timeouts to the
 * communication state machine. A request carries a cookie that comes back in its completion
 * report, so the asker can match the two. Raw bytes enter as EvReceivedLLData and go to the output
 * parser, whose findings return as EvCmdAck, EvNoCmdAck, EvConnect or EvReceivePassthruData. The
 * events only hold data; what follows from one depends on the state that reacts.
 */
#pragma once

#include "HydrolinkDataParser.h"

#include <boost/statechart/event.hpp>
#include <cstdint>
#include <string>

namespace Brinewright {
namespace Hydrolink {

namespace sc = boost::statechart;

// The power states leave the cookie unread: the state that is active when it arrives gives the
// timeout its meaning.
struct EvTimeout : sc::event<EvTimeout> {
  explicit EvTimeout(int32_t cookie) : cookie(cookie) {}
  int32_t cookie;
};

// No state reacts to it.
struct EvReset : sc::event<EvReset> {
  explicit EvReset(int32_t cookie) : cookie(cookie) {}
  int32_t cookie;
};

struct EvRequestModemOn : sc::event<EvRequestModemOn> {
  explicit EvRequestModemOn(int32_t cookie) : cookie(cookie) {}
  int32_t cookie;
};

struct EvRequestModemOff : sc::event<EvRequestModemOff> {
  explicit EvRequestModemOff(int32_t cookie) : cookie(cookie) {}
  int32_t cookie;
};

struct EvRequestDataMode : sc::event<EvRequestDataMode> {
  EvRequestDataMode(int32_t cookie, bool dial, uint32_t address, bool continueOnNoResponse)
      : cookie(cookie), dial(dial), address(address), continueOnNoResponse(continueOnNoResponse) {}
  int32_t cookie;
  bool dial;
  uint32_t address;
  bool continueOnNoResponse;
};

// The duration comes before the cookie here, and both are integers, so swapped arguments would
// still compile.
struct EvRequestBreak : sc::event<EvRequestBreak> {
  EvRequestBreak(uint32_t durationMS, int32_t cookie) : durationMS(durationMS), cookie(cookie) {}
  uint32_t durationMS;
  int32_t cookie;
};

struct EvRequestDisconnect : sc::event<EvRequestDisconnect> {
  EvRequestDisconnect(const std::string &command, int32_t cookie)
      : command(command), cookie(cookie) {}
  std::string command;
  int32_t cookie;
};

struct EvRequestCommandExecution : sc::event<EvRequestCommandExecution> {
  EvRequestCommandExecution(const std::string &command, int32_t cookie, bool continueOnNoResponse)
      : command(command), cookie(cookie), continueOnNoResponse(continueOnNoResponse) {}
  std::string command;
  int32_t cookie;
  bool continueOnNoResponse;
};

// A state's constructor cannot make a transition, so it posts this event and moves on in the
// reaction. By then the reason may be gone, so the reaction has to check it again.
struct EvQueuedTransition : sc::event<EvQueuedTransition> {};

// Command, cookie and flag are copies of the saved command, whose slot is already free when this
// event is posted.
struct EvCmdAck : sc::event<EvCmdAck> {
  EvCmdAck(LinesPtr lines, const std::string &command, int32_t cookie, bool continueOnNoResponse)
      : lines(lines), command(command), cookie(cookie), continueOnNoResponse(continueOnNoResponse) {
  }
  LinesPtr lines;
  std::string command;
  int32_t cookie;
  bool continueOnNoResponse;
};

// A prompt that came while no command was waiting; during power-on it shows that the modem is in
// command mode.
struct EvNoCmdAck : sc::event<EvNoCmdAck> {
  explicit EvNoCmdAck(LinesPtr lines) : lines(lines) {}
  LinesPtr lines;
};

struct EvConnect : sc::event<EvConnect> {
  EvConnect(LinesPtr lines, bool hasCommand, const std::string &command, int32_t cookie)
      : lines(lines), hasCommand(hasCommand), command(command), cookie(cookie) {}
  LinesPtr lines;
  // When false, the command is empty and the cookie 0, and that 0 answers no request.
  bool hasCommand;
  std::string command;
  int32_t cookie;
};

struct EvReceivePassthruData : sc::event<EvReceivePassthruData> {
  explicit EvReceivePassthruData(BytesPtr data) : data(data) {}
  BytesPtr data;
};

struct EvReceivedLLData : sc::event<EvReceivedLLData> {
  explicit EvReceivedLLData(BytesPtr data) : data(data) {}
  BytesPtr data;
};

// The modem's line was cut (hung up, or opened while the modem talked): what the output
// parser holds is dropped, and with midRecord the answer whose rest follows.
struct EvLineCut : sc::event<EvLineCut> {
  explicit EvLineCut(bool midRecord) : midRecord(midRecord) {}
  bool midRecord;
};

// A block without data is nothing to deliver.
struct EvReceivedBlock : sc::event<EvReceivedBlock> {
  EvReceivedBlock(BytesPtr data, uint32_t source, uint32_t destination, bool crcPass)
      : data(data), source(source), destination(destination), crcPass(crcPass) {}
  BytesPtr data;
  uint32_t source;
  uint32_t destination;
  bool crcPass;
};

// Bytes on their way to the modem. The outermost state drops them, so an inner state has to react
// for them to go out.
struct EvSendPassthruData : sc::event<EvSendPassthruData> {
  explicit EvSendPassthruData(BytesPtr data) : data(data) {}
  BytesPtr data;
};

} // namespace Hydrolink
} // namespace Brinewright
