// The serial controller: console commands and their output, the relay of messages between the
// board and the payload programs, and the board commands with their acknowledgement waits.
#include "ControllerTestSupport.h"

#include "HostlinkLib/slave/AddressedPacketEvent.h"

#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoTesting/ThrownText.h"

#include <atomic>
#include <csignal>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Hostlink;
using namespace Brinewright::Hostlink::ControllerTest;

namespace {

// One console answer block as the board fetches it.
struct Block {
  // The two addresses come from the message's envelope; forward and the fields after it are read
  // from its data.
  uint16_t source = 0;
  uint16_t destination = 0;
  FCCMessage::_BWT_FORWARD_INFO_ forward;
  uint8_t packetType = 0;
  uint32_t packetID = 0;
  uint8_t first = 0; // ConsoleAck: first byte; NakWithDescription: the code (block index)
  uint8_t more = 0;  // ConsoleAck only
  std::string text;
};

// Unpacks the nested layers in the order they were written: generic acknowledgement, forward
// information, level-2 header, then the body. The body depends on the packet type: a console
// acknowledgement has its two single bytes before the length, while the other form has the length
// first and one byte after it. Any type but PT_ACK_CONSOLE is read in that second form, so this
// suits console answers only.
Block Decode(const PayloadMessage &message) {
  Block block;
  block.source = message.GetSourceAddress();
  block.destination = message.GetDestinationAddress();
  PPSByteStream in(message.GetData());
  PayloadProtocol::BWTGenericAck ack;
  FCCMessage::_COMM_HEADER_ header;
  in >> ack >> block.forward >> header;
  block.packetType = header.packetType;
  block.packetID = header.packetID;
  uint16_t length = 0;
  if (header.packetType == FCCMessage::PT_ACK_CONSOLE)
    in >> block.first >> block.more >> length;
  else
    in >> length >> block.first;
  ByteArray text;
  // Takes just length bytes; whatever follows the text in the message is left unread.
  TarvoFramework::ContainerIn<ByteArray>(text, length).StreamIn(in);
  block.text.assign(text.begin(), text.end());
  return block;
}

class HostlinkConsoleTest : public HostlinkControllerTest {
protected:
  // Wraps the record and its text as level-2 command 30/0x9100 with packet ID 77 and sends it in a
  // forward request. The returned message only says whether the request was accepted; the
  // program's output comes later, through FetchBlocks().
  boost::shared_ptr<PayloadMessage> Console(uint16_t target, const std::string &text,
                                            uint8_t function = 0) {
    FCCMessage::_CMD_FMT_1E_ record;
    record.destinationAddress = target;
    record.function = function;
    record.textCount = static_cast<uint16_t>(text.size());
    // Console input travels to the program's own address.
    const PayloadMessage request(PayloadMessage::SEND_FWD_ICD_CMD, board.GetSettings().boardAddress,
                                 target, nextConsoleTransaction++,
                                 ForwardedBody(BoardSimulator::MakeCommand(
                                     30, 0x9100, Joined(Serialize(record), Array(text)), 77)));
    return board.Exchange(request);
  }
  uint16_t nextConsoleTransaction = 0x4000; // apart from the board simulator's own
  // The header declares that the level-2 bytes carry their CRC, so the output of MakeCommand() has
  // to follow unchanged.
  static ByteArray ForwardedBody(const ByteArray &level2) {
    PayloadProtocol::_SEND_FWD_ICD_MESSAGE_HEADER_ header;
    header.level2Form = FCCMessage::Level2Wrapper::CRC_INCLUDED;
    return Joined(Serialize(header), level2);
  }
  // Every message the board fetches within a few polls.
  std::vector<Block> FetchBlocks(std::size_t expected) {
    // Collects over several polls until enough blocks came or WaitUntil() gives up. The result can
    // thus be shorter than expected, and callers check its size before indexing. Only messages for
    // 0x0020, the console address, are kept; others, such as the start-up telemetry, are fetched
    // and dropped, so a test cannot look for them afterwards.
    std::vector<Block> blocks;
    WaitUntil([&] {
      for (const auto &message : board.Poll())
        if (message->GetDestinationAddress() == 0x0020)
          blocks.push_back(Decode(*message));
      return blocks.size() >= expected;
    });
    return blocks;
  }
  // A command's result text, or the IDL exception's name.
  std::string Send(const std::string &text, const char *requester = "shore",
                   const char *transactionID = "tx-1") {
    // Calls the controller directly on the test's thread. A command that finishes later is
    // reported by an exception, shown here as "(later)"; its outcome then has to be read from
    // Completions().
    CORBA::Any command;
    command <<= text.c_str();
    CORBA::Any_var result;
    try {
      controller->SendCommand(command, requester, transactionID, result.out());
    } catch (const Tarvo::WillCompleteAsynchronously &) {
      return "(later)";
    } catch (const Tarvo::BadParameter &e) {
      return std::string("BadParameter ") + e.parameterName.in() + ": " + e.message.in();
    }
    const char *answer = nullptr;
    // The text belongs to the Any in result, so it is copied into the returned string before that
    // Any is released.
    return (result.in() >>= answer) ? answer : "(not a text)";
  }
  // The board's acknowledgement of a requested packet, sent without waiting for an answer.
  void AcknowledgeRequested(uint32_t packetID, bool nak = false, uint8_t type = 19) {
    // The default type 19 is 0x13, which is the number in the results "ACK13" and "NAK13"; a 1 in
    // word1 makes the difference between the two.
    PayloadProtocol::_BWT_FLOAT_COMMAND_ACK_WRAPPER_ words;
    words.word1 = nak ? 1 : 0;
    FCCMessage::_COMM_HEADER_ header;
    header.packetType = type;
    header.packetID = packetID;
    board.Exchange(board.MakeRequest(PayloadMessage::ACK_REQUESTED_PACKET,
                                     Joined(Serialize(words), Serialize(header)), true));
  }
  // The notify types of the addressed-packet events the controller published for a
  // transaction.
  std::vector<std::string> Notices(uint16_t transactionID) {
    // The types stay in the order of publication, so a test can compare whole sequences such as
    // "enqueued", "discarded". Packets of other transactions are left out.
    std::vector<std::string> found;
    for (const auto &event : controller->Published())
      if (auto *packet = dynamic_cast<AddressedPacketEvent *>(event.get()))
        if (packet->GetTransactionID() == transactionID)
          found.push_back(AddressedPacketEvent::ToString(packet->GetNotify()));
    return found;
  }
  // Hands the packet straight to the handler, without the event manager, so a test can look at the
  // notices right after the call. The source is on board 1, the controller's own, as packets from
  // another board are not transmitted.
  void SendAddressed(uint16_t transactionID, std::size_t size) {
    AddressedPacketEvent packet(settings.GetAddressedMessageEventSettings(), broker,
                                AddressedPacketEvent::Primary);
    packet.SetSourceAddress(0x0105);
    packet.SetDestAddress(0x0300);
    packet.SetTransactionID(transactionID);
    packet.SetMessage(Array(std::string(size, 'P')));
    controller->AddressableMessageHandler(*controller, packet);
  }
  // The command completions the controller published.
  std::vector<Tidings::SendCommandCompleteEvent> Completions() {
    // Holds copies in the order of publication, so the first element is the command that finished
    // first.
    std::vector<Tidings::SendCommandCompleteEvent> found;
    for (const auto &event : controller->Published())
      if (auto *completion = dynamic_cast<Tidings::SendCommandCompleteEvent *>(event.get()))
        found.push_back(*completion);
    return found;
  }
};

TEST_F(HostlinkConsoleTest, ConsoleOutputIsCutIntoBlocksForTheConsoleAddress) {
  // Three blocks of 256 characters carry at most 768. Of the 1000 characters in the third case the
  // last 232 are therefore not sent.
  settings.SetMaxConsoleOutputBlocks(3);
  ServeProgram(storeAddress, ScriptedCommandable::AnswerEcho);
  Start();
  // Stands for the program the output is said to come from. Completing commands on it by hand lets
  // each case choose its own length and outcome.
  const ProxySCPtr proxy = controller->GetSCPtr(storeAddress);
  struct Case {
    const char *name;
    std::size_t length;
    bool success;
    std::vector<std::size_t> sizes; // of the blocks sent
  };
  const std::vector<Case> cases = {
      {"256", 256, true, {256}},
      {"257", 257, true, {256, 1}},
      {"over the limit", 1000, true, {256, 256, 256}},
      {"failure", 300, false, {256, 44}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    for (std::size_t i = 0; i < c.length; ++i)
      output += static_cast<char>('a' + i % 26);
    // The second call reports a further piece of the same command and must add no block. One that
    // did come would be counted with the blocks of this case or the next.
    controller->SCCommandComplete(*proxy, Array(output), 0x1234, 0x0300, true, 1, c.success);
    controller->SCCommandComplete(*proxy, Array("later piece"), 0x1234, 0x0300, true, 2, true);
    const std::vector<Block> blocks = FetchBlocks(c.sizes.size());
    ASSERT_EQ(blocks.size(), c.sizes.size());
    // Tracks where each block starts in the output, so the texts are checked for order and gaps as
    // well as size.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const Block &block = blocks[i];
      EXPECT_EQ(block.source, storeAddress);
      EXPECT_EQ(block.forward.forwardKind, 2);
      EXPECT_EQ(block.forward.destinationID, 0x0300);
      EXPECT_EQ(block.forward.sourceAddress, storeAddress);
      EXPECT_EQ(block.packetID, 0x1234u);
      EXPECT_EQ(block.text, output.substr(offset, c.sizes[i]));
      if (c.success) {
        EXPECT_EQ(block.packetType, FCCMessage::PT_ACK_CONSOLE);
        // A 2 says that output remains, a 1 that this was the last. For 257 characters the blocks
        // give 2 and 1. At the limit the third block still says 2, because 768 < 1000: that is how
        // the console can tell that the output was cut.
        EXPECT_EQ(block.more, offset + c.sizes[i] < output.size() ? 2 : 1);
      } else {
        EXPECT_EQ(block.packetType, FCCMessage::PT_NAK_WITH_DESCRIPTION);
        // A failure has no such byte and numbers its blocks from 0: the 300 characters come as
        // block 0 with 256 and block 1 with 44.
        EXPECT_EQ(block.first, i);
      }
      offset += c.sizes[i];
    }
  }
}

TEST_F(HostlinkConsoleTest, AConsoleCommandFromTheBoardRunsAtThePayloadProgram) {
  ScriptedCommandable &program = ServeProgram(storeAddress, ScriptedCommandable::AnswerEcho);
  Start();
  // One character more than a block holds, so the echo has to come back in two blocks.
  const std::string command(257, 'x');
  const auto answer = Console(storeAddress, command);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  const std::vector<Block> blocks = FetchBlocks(2);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].text + blocks[1].text, command);
  // The answer is matched to its request by the asking board's address and by the packet ID 77
  // that Console() sent.
  EXPECT_EQ(blocks[0].forward.destinationID, board.GetSettings().boardAddress);
  EXPECT_EQ(blocks[0].packetID, 77u);
  // Two blocks of output still mean one run of the command.
  EXPECT_EQ(program.Calls().size(), 1u);
}

// The board simulator's own console input and its reading of the answer, as the demo uses them.
TEST_F(HostlinkConsoleTest, TheBoardSimulatorsConsoleLineComesBackAsItsAnswer) {
  ServeProgram(storeAddress, ScriptedCommandable::AnswerEcho);
  Start();
  const auto answer = board.SendConsole(storeAddress, "hello", 91);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  BoardSimulator::ConsoleBlock block;
  // Other messages may be fetched first; those that ReadConsoleBlock() does not recognise are
  // passed over and polling goes on.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto &message : board.Poll())
      if (BoardSimulator::ReadConsoleBlock(*message, block))
        return true;
    return false;
  })) << logger.Dump();
  EXPECT_EQ(block.source, storeAddress);
  EXPECT_EQ(block.packetID, 91u);
  EXPECT_FALSE(block.failure);
  // Five characters fit into a single block, which is therefore also the last.
  EXPECT_TRUE(block.last);
  EXPECT_EQ(block.text, "hello");
}

TEST_F(HostlinkConsoleTest, AConsoleCommandWithTheRegistryGoneIsAnsweredWithTheFailure) {
  ScriptedCommandable &program = ServeProgram(storeAddress, ScriptedCommandable::AnswerEcho);
  Start();
  // Goes through while the registry still answers, which shows that the program and the link work.
  // Fetching its block also empties the queue, so the next fetch cannot mistake it for the second
  // answer.
  ASSERT_TRUE(Console(storeAddress, "first"));
  ASSERT_EQ(FetchBlocks(1).size(), 1u);
  registry.reset(); // still named in the naming service, no longer answering

  const auto answer = Console(storeAddress, "second");
  ASSERT_TRUE(answer);
  // Acceptance and outcome are separate: the request is acknowledged as usual, and the failed
  // lookup arrives as a console block with a description.
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  const std::vector<Block> blocks = FetchBlocks(1);
  ASSERT_EQ(blocks.size(), 1u) << logger.Dump();
  EXPECT_EQ(blocks[0].packetType, FCCMessage::PT_NAK_WITH_DESCRIPTION);
  EXPECT_NE(blocks[0].text.find("in the registry: CORBA::"), std::string::npos) << blocks[0].text;
  // Still the one call from "first": the second command never reached the program.
  EXPECT_EQ(program.Calls().size(), 1u);
}

TEST_F(HostlinkConsoleTest, AFrozenRegistryHoldsALookupOnlyForThePeerCallTimeout) {
  Start();
  registry->Process().Signal(SIGSTOP); // named and connected, never answering
  // Written by the lookup thread and read by the waiting one, hence atomic.
  std::atomic<bool> done{false};
  // On a thread of its own, so the test can time the lookup from outside and report one that takes
  // too long. A lookup that times out has to return false; an exception leaving this function
  // would end the process.
  std::thread lookup([&] {
    EXPECT_FALSE(controller->HaveSC(0x0405));
    done = true;
  });
  // The settings give 300 ms a call; the ORB's own deadline would be far longer.
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }, std::chrono::seconds(5))) << logger.Dump();
  lookup.join();
  // A stopped process does not act on a normal termination signal until it is continued, so it is
  // woken before the fixture ends it.
  registry->Process().Signal(SIGCONT);
}

TEST_F(HostlinkConsoleTest, ConsoleCommandsTheBoardCannotHaveAreRefused) {
  // With a program at this address, the second refusal can only come from function 2. At 0x0777
  // nothing is served.
  ServeProgram(storeAddress);
  Start();
  EXPECT_TRUE(Refused([&] { return Console(0x0777, "MAG --x"); }, "31, 3"));
  // The text ends after the first code, which leaves the second one open.
  EXPECT_TRUE(Refused([&] { return Console(storeAddress, "MAG --x", 2); }, "12, "));
}

TEST_F(HostlinkConsoleTest, SetParamEncodesItsItemsByTheirTypes) {
  // "Lamp" and "lamp" differ only in case and names are matched without regard to it, so they
  // compete for the same item. "Broken" has a type the encoder does not know, which is refused on
  // use and not when the list is set.
  settings.SetSetParamInfoList(
      {SetParamInfo(0x0101, "Lamp", "boolean"), SetParamInfo(0x0102, "Offset", "Other", "INT16"),
       SetParamInfo(0x0103, "Small", "UINT8"), SetParamInfo(0x0104, "Wide", "UINT32"),
       SetParamInfo(0x0105, "Broken", "FLOAT"), SetParamInfo(0x0106, "lamp", "INT8")});
  Start();
  struct Case {
    std::vector<std::string> tokens;
    Bytes items; // count, then each ID, size and value
  };
  // IDs and values go out low byte first and cut to the width of their type, not refused: -0x10 in
  // 16 bits is 0xFFF0 and is sent as F0 FF, and 300 in 8 bits leaves 300 - 256 = 44.
  const std::vector<Case> cases = {
      {{"SETPARAM", "LAMP=5"}, {1, 0x06, 0x01, 1, 5}}, // the later "lamp" wins
      {{"SETPARAM", "other=-0x10"}, {1, 0x02, 0x01, 2, 0xF0, 0xFF}},
      {{"SETPARAM", "small=300", "wide=0x01020304"},
       {2, 0x03, 0x01, 1, 44, 0x04, 0x01, 4, 0x04, 0x03, 0x02, 0x01}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tokens[1]);
    const auto message = controller->GetSetParamMessage(c.tokens, 1, 0xA0000007);
    const Bytes data = Vector(message->GetData());
    // Acknowledgement with format, level-2 header (command, packet ID), prefix 21/0x6000.
    const Bytes head = {0, 0, 1, 0, 10, 0x07, 0, 0, 0xA0};
    // The last four bytes of the head are packet ID 0xA0000007, low byte first. Bytes 9 and 10 and
    // the final two of the message are not compared.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 9), head);
    EXPECT_EQ(Bytes(data.begin() + 11, data.begin() + 14), (Bytes{21, 0x00, 0x60}));
    EXPECT_EQ(Bytes(data.begin() + 14, data.end() - 2), c.items);
    EXPECT_EQ(message->GetDestinationAddress(), 1);
    EXPECT_EQ(message->GetSourceAddress(), payloadAddress);
  }
  // Texts are compared in full. Names are quoted as typed, not as configured ("broken" for
  // "Broken"). The position in a hex error is the index of the bad pair's first character: in 0AZZ
  // the pair 0A is good and ZZ starts at 2. Pairs with a sign, such as "-1" or "+f", are refused
  // as well, although common number parsers accept them.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"setparam", "BadParameter _command: SETPARAM requires at least one argument"},
      {"SETPARAM a=1=2", "BadParameter _command: Expected 2 items like paramName=value in "
                         "equation 'a=1=2', but 3 found"},
      {"SETPARAM lamp", "BadParameter _command: Expected 2 items like paramName=value in "
                        "equation 'lamp', but 1 found"},
      {"SETPARAM Nothing=1", "BadParameter _command: Unknown item Nothing"},
      {"SETPARAM broken=1", "BadParameter _command: Item broken configured for unknown type "
                            "FLOAT"},
      {"EXECFCC", "BadParameter _command: EXECFCC requires one argument (the hex string for the "
                  "ack message less the CRC)"},
      {"EXECFCC 0A1", "BadParameter _command: EXECFCC expected an even-length string"},
      {"EXECFCC 0AZZ", "BadParameter _command: EXECFCC hex string conversion error at 2"},
      {"EXECFCC 0A-1", "BadParameter _command: EXECFCC hex string conversion error at 2"},
      {"EXECFCC +f0A", "BadParameter _command: EXECFCC hex string conversion error at 0"},
      {"FLOATREBOOT now", "BadParameter _command: FLOATREBOOT does not take any parameters"},
      {"WCS 0x0203", "BadParameter _command: Missing target address or command detail"},
  };
  for (const auto &[command, refusal] : refusals)
    EXPECT_EQ(Send(command), refusal) << command;
  EXPECT_EQ(Send("FLOATREBOOT"), "OK");
  // Command names are matched without regard to case, and this one accepts further words where
  // FLOATREBOOT refuses them.
  EXPECT_EQ(Send("lightofftest please"), "OK");
  // Searching backwards from position 0 can only match at the start, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(Send("SETPARAM lamp=1", "").rfind("BadParameter requester: ", 0), 0u);
}

// The board's answer to WCS and EXECFCC: the bytes it is sent and the result it returns.
TEST_F(HostlinkConsoleTest, WcsAndExecFccSendTheirBytesAndTakeTheMatchingAcknowledgement) {
  Start();
  // Far longer than the test takes, so that the acknowledgements sent below decide the results and
  // not a time-out.
  controller->SetAcknowledgementTimeouts(20000, 20000);
  // The extra blanks between and after the words must not reach the target: the bytes checked
  // below hold a count of 3 and just "RUN".
  EXPECT_EQ(Send("WCS 0x0203   RUN   ", "shore", "tx-wcs"), "(later)");
  EXPECT_EQ(Send("EXECFCC 0A0B", "shore", "tx-exec"), "(later)");
  const auto fetched = board.Poll(); // then the start-up telemetry
  ASSERT_EQ(fetched.size(), 3u);
  const Bytes wcs = Vector(fetched[0]->GetData());
  // Multi-byte fields go low byte first: command 30 with 0x9100 as 00 91, target 0x0203 as 03 02,
  // function 0, then the count 3 in two bytes and the text.
  EXPECT_EQ(Bytes(wcs.begin() + 11, wcs.end() - 2),
            (Bytes{30, 0x00, 0x91, 0x03, 0x02, 0, 3, 0, 'R', 'U', 'N'}));
  const Bytes exec = Vector(fetched[1]->GetData());
  // The caller gives the hex bytes without a CRC; the controller adds one over just those bytes,
  // low byte first.
  const uint16_t crc = CRC16("\x0A\x0B", 2).GetValue();
  EXPECT_EQ(Bytes(exec.begin() + 4, exec.end()),
            (Bytes{0x0A, 0x0B, uint8_t(crc & 0xFF), uint8_t(crc >> 8)}));

  // The WCS took transaction 0xA0000000, EXECFCC the next one.
  AcknowledgeRequested(0xA0000055); // another transaction's
  // A console acknowledgement has a body after the header, which AcknowledgeRequested() does not
  // send, so this one is put together by hand with the packet ID of the WCS command.
  FCCMessage::ConsoleAck output(0, 1, Array("ran"));
  PayloadProtocol::_BWT_FLOAT_COMMAND_ACK_WRAPPER_ words;
  FCCMessage::_COMM_HEADER_ header;
  header.packetType = FCCMessage::PT_ACK_CONSOLE;
  header.packetID = 0xA0000000;
  board.Exchange(board.MakeRequest(
      PayloadMessage::ACK_REQUESTED_PACKET,
      Joined(Joined(Serialize(words), Serialize(header)), Serialize(output)), true));
  AcknowledgeRequested(0xA0000001, true);
  ASSERT_TRUE(WaitUntil([&] { return Completions().size() == 2; }));
  // Keyed by transaction ID, as the two completions may be published in either order.
  std::map<std::string, std::pair<std::string, bool>> results;
  for (const auto &completion : Completions())
    results[completion.TransactionID()] = {completion.ResultVariantString(),
                                           completion.Successful()};
  EXPECT_EQ(results["tx-wcs"], std::make_pair(std::string("ACK3D:ran"), true));
  // The number is the packet type in hex, 19 being 0x13. The flag is true for a NAK too: it says
  // that the board answered, not that it agreed.
  EXPECT_EQ(results["tx-exec"], std::make_pair(std::string("NAK13"), true));
}

TEST_F(HostlinkConsoleTest, AnImmediateAcknowledgementIsKeptAndNoneIsATimeout) {
  settings.SetSetParamInfoList({SetParamInfo(0x0101, "Lamp", "BOOLEAN")});
  Start();
  controller->SetAcknowledgementTimeouts(20000, 20000);
  // The first waiting command of a new controller gets transaction 0xA0000000, so the test can
  // acknowledge it without fetching the message to learn its ID.
  EXPECT_EQ(Send("SETPARAM lamp=1", "shore", "tx-quick"), "(later)");
  AcknowledgeRequested(0xA0000000); // before any poll
  ASSERT_TRUE(WaitUntil([&] { return Completions().size() == 1; }));
  EXPECT_EQ(Completions()[0].ResultVariantString(), "ACK13");
  EXPECT_TRUE(Completions()[0].Successful());

  // Shortened only after the first command has completed, which therefore could not run into it.
  // Nobody acknowledges the next one.
  controller->SetAcknowledgementTimeouts(200, 200);
  EXPECT_EQ(Send("SETPARAM lamp=0", "shore", "tx-slow"), "(later)");
  ASSERT_TRUE(WaitUntil([&] { return Completions().size() == 2; }));
  EXPECT_EQ(Completions()[1].TransactionID(), "tx-slow");
  EXPECT_EQ(Completions()[1].ResultVariantString(), "Timeout");
  // Here no answer came, which is what makes a completion unsuccessful, unlike a NAK.
  EXPECT_FALSE(Completions()[1].Successful());
}

// A message the board link cannot carry in one frame would be lost at the board once sent: it
// is refused when queued, with one line each, and its sender learns of it where it can (a
// command is refused, an addressed packet's sender sees it discarded). A shore message that
// fits goes out whole.
TEST_F(HostlinkConsoleTest, AMessageLongerThanTheLinkTakesIsRefusedWhenQueued) {
  Start();
  Tidings::FCCMessageEvent incoming(settings.GetFCCIncomingMessageEventSettings(), broker);
  incoming.SetSource(0x0105);
  // Two bytes are put before the message on its way to the board, hence the 1002 in the log for
  // these 1000.
  incoming.SetMessage(std::vector<unsigned char>(1000, 0x0A));
  controller->FCCIncomingMessageEventHandler(*controller, incoming);
  EXPECT_TRUE(Logged("Refused to queue: A message of 1002 data bytes from 0x0105 to 0x0001 does "
                     "not fit the board link's frame of 560 bytes (at most 548 data bytes)"));
  // Exactly at the limit: 546 + 2 = 548 data bytes.
  incoming.SetMessage(std::vector<unsigned char>(546, 0x0B));
  controller->FCCIncomingMessageEventHandler(*controller, incoming);

  // This refusal comes as an exception from the call itself, not as a later completion.
  const std::string refused = Send("WCS 0x0203 " + std::string(600, 'x'), "shore", "tx-long");
  EXPECT_EQ(refused.rfind("BadParameter _command: A message of ", 0), 0u) << refused;
  EXPECT_NE(refused.find("does not fit the board link's frame of 560 bytes"), std::string::npos);

  SendAddressed(9, 600);
  // Only "discarded", with no "enqueued" before it: the packet never entered the queue.
  EXPECT_EQ(Notices(9), std::vector<std::string>{"discarded"});
  // One line each for the long shore message, the WCS command and the addressed packet; the
  // message of 546 bytes adds none.
  EXPECT_EQ(logger.Count("Refused to queue: "), 3u) << logger.Dump();

  std::vector<boost::shared_ptr<PayloadMessage>> fetched;
  // Keeps what each poll brings, because the size limit is checked below on all fetched messages
  // and not only on the one for address 1.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto &message : board.Poll())
      fetched.push_back(message);
    return std::any_of(fetched.begin(), fetched.end(),
                       [](const auto &message) { return message->GetDestinationAddress() == 1; });
  })) << logger.Dump();
  for (const auto &message : fetched) {
    EXPECT_LE(message->GetData().size(), PayloadPortSlave::MaxDataLength);
    if (message->GetDestinationAddress() == 1) {
      EXPECT_EQ(message->GetData().size(), 548u);
    }
  }
  // The refused WCS command already failed at its caller, so a completion for it would report it
  // twice.
  EXPECT_TRUE(Completions().empty());
}

// Messages the board's full queue drops: an awaited command completes at once with the
// reason instead of its acknowledgement time-out, an addressed packet's sender sees it
// discarded.
TEST_F(HostlinkConsoleTest, AMessageTheFullQueueDropsTellsItsSender) {
  Start();
  // Much longer than the wait below, so a completion in time can only come from the drop.
  controller->SetAcknowledgementTimeouts(120000, 120000);
  EXPECT_EQ(Send("WCS 0x0203 RUN", "shore", "tx-dropped"), "(later)");
  SendAddressed(11, 3);
  // The command and the packet are the oldest entries, so adding as many messages as the queue
  // holds pushes both out. The board is not polled here, since a poll could take them first.
  for (unsigned i = 0; i < PayloadPortSlave::ThreadSafeMap::MaxQueuedMessages; ++i)
    controller->EnqueueMessage(
        boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, 0x0105, 3, 0, Array("xx")));
  ASSERT_TRUE(WaitUntil([&] { return Completions().size() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(Completions()[0].TransactionID(), "tx-dropped");
  EXPECT_EQ(Completions()[0].ResultVariantString(),
            "Discarded before the board took it: its outgoing queue was full or flushed");
  EXPECT_FALSE(Completions()[0].Successful());
  // Unlike a packet refused for its length, this one was accepted first and dropped later, so its
  // sender sees both notices.
  EXPECT_EQ(Notices(11), (std::vector<std::string>{"enqueued", "discarded"}));
}

// A board that floods acknowledgements while a command waits: the waiting command's queue
// keeps the newest 1000, the first dropped is told once, the count once it has been read.
TEST_F(HostlinkConsoleTest, TheAcknowledgementQueueOfAWaitingCommandKeepsItsBound) {
  Start();
  auto queue = boost::make_shared<HostlinkController::MessageQueue>(0);
  // From here on, distributed messages are also put into this queue, as for a command that waits
  // for its acknowledgement.
  controller->PMQRegister(queue);
  const unsigned sent = 3000, bound = HostlinkController::maxQueuedAcknowledgements;
  for (unsigned i = 0; i < sent; ++i)
    controller->PMQDistributeMessage(
        boost::make_shared<PayloadMessage>(PayloadMessage::ACK_REQUESTED_PACKET, 0x0300, 0x0100,
                                           static_cast<uint16_t>(i), Array("a")));
  EXPECT_EQ(queue->Size(), bound);
  // The transaction IDs run from 0 to 2999 and the oldest go first. With 1000 kept, the front of
  // the queue is 3000 - 1000 = 2000.
  EXPECT_EQ(queue->Peek()->GetTransactionID(), sent - bound);
  EXPECT_EQ(logger.Count("The acknowledgement queue of a waiting command is full (1000 messages): "
                         "dropping its oldest messages"),
            1u);
  HostlinkController::MessagePtr taken;
  while (queue->ReadTest(taken)) {
  }
  // The queue has been emptied, so this next message brings out the number dropped, 3000 - 1000 =
  // 2000. While the queue stayed full there was only the one warning, not a line for each lost
  // message.
  controller->PMQDistributeMessage(taken);
  EXPECT_EQ(logger.Count("The acknowledgement queue of a waiting command dropped 2000 messages"),
            1u);
  controller->PMQUnregister(queue);
  // Unregistering does not report the same loss again.
  EXPECT_EQ(logger.Count("The acknowledgement queue of a waiting command dropped"), 1u);
}

TEST_F(HostlinkConsoleTest, MessagesAreRelayedBetweenTheBoardAndTheEventManager) {
  Start();
  Tidings::EventTransceiverSettings publisherSettings;
  publisherSettings.eventServiceName = Brinewright::Testing::EventManagerProcess::Name();
  publisherSettings.eventServiceKind = Brinewright::Testing::EventManagerProcess::Kind();
  // A second transceiver, so that these events reach the controller through the event manager
  // instead of by a direct call to its handlers.
  Tidings::EventTransceiver publisher(publisherSettings, broker, logger);
  publisher.Initialize();

  // A level-2 message for the board, without a destination: address 1.
  Tidings::FCCMessageEvent incoming(settings.GetFCCIncomingMessageEventSettings(), broker);
  incoming.SetSource(0x0105);
  incoming.SetMessage({0x0A, 0x01, 0x02});
  publisher.TransmitEvent(incoming);
  // An addressed packet of a payload program on this board, and one from another board.
  AddressedPacketEvent packet(settings.GetAddressedMessageEventSettings(), broker,
                              AddressedPacketEvent::Primary);
  packet.SetSourceAddress(0x0105);
  packet.SetDestAddress(0x0300);
  packet.SetTransactionID(9);
  packet.SetMessage(Array("PKT"));
  publisher.TransmitEvent(packet);
  // Only the source changes: 0x0705 is board 7, while the controller is board 1, so this packet
  // has to be refused.
  packet.SetSourceAddress(0x0705);
  publisher.TransmitEvent(packet);

  std::vector<boost::shared_ptr<PayloadMessage>> fetched;
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto &message : board.Poll())
      fetched.push_back(message);
    // The three are the telemetry, the shore message and the packet from board 1. The one from
    // board 7 must not be among them.
    return fetched.size() >= 3; // with the start-up telemetry
  })) << logger.Dump();
  // Sorted by destination, so the checks do not depend on the order in which the messages were
  // fetched.
  std::map<uint16_t, Bytes> byDestination;
  for (const auto &message : fetched)
    byDestination[message->GetDestinationAddress()] = Vector(message->GetData());
  // The first two bytes are skipped; they are the ones that count towards the frame limit in the
  // length test above.
  EXPECT_EQ(Bytes(byDestination[1].begin() + 2, byDestination[1].end()), (Bytes{0x0A, 0x01, 0x02}));
  EXPECT_EQ(Bytes(byDestination[0x0300].begin() + 2, byDestination[0x0300].end()),
            (Bytes{0x01, 0x00, 'P', 'K', 'T'}));
  // Waited for separately, as the refused event may be handled after the others have been fetched.
  EXPECT_TRUE(
      WaitUntil([&] { return Logged("Cannot transmit message from a board ID other than 0x01"); }));

  // Board telemetry goes out as an outgoing board message, whole.
  const PayloadMessage telemetry = board.MakeRequest(21, Array("T"), true);
  board.Exchange(telemetry);
  // The event is published on the controller's loop thread, possibly after the exchange has
  // returned.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto &event : controller->Published())
      if (event->GetEventName() == "FCCOutgoingMessage")
        return true;
    return false;
  }));
  for (const auto &event : controller->Published())
    if (auto *outgoing = dynamic_cast<Tidings::FCCMessageEvent *>(event.get())) {
      // The comparison is with the complete message as ToArray() writes it, not just its one data
      // byte "T", so a relay that dropped the envelope would fail.
      ByteArray whole;
      telemetry.ToArray(whole);
      EXPECT_EQ(*outgoing->GetMessage(), std::vector<unsigned char>(whole.begin(), whole.end()));
      EXPECT_EQ(outgoing->GetSource(), board.GetSettings().boardAddress);
    }
}

} // namespace
