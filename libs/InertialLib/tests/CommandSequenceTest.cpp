/*
 * Checks which command packets the message layer sends, and in which order, by running it with the
 * protocol engine over a serial link to a simulated sensor. Each test gets a fresh simulator,
 * sends command lists or single commands, and compares what the simulator received and which
 * streams it has on.
 */
#include "InertialLib/Inertial3DMGXXCustomMessages.h"

#include "InertialSimFields.h"
#include "InertialSimulator.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include "InertialTestText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using InertialSim::Hex;
using InertialSim::InertialSimulator;
using Messages = Inertial3DMGXXCustomMessages;
using TarvoFramework::ByteArray;
using Testing::ThrownText;

// The protocol engine and the message layer against the simulated sensor.
class InertialCommandSequence : public ::testing::Test {
protected:
  void SetUp() override {
    TarvoFramework::SerialPortSettings settings;
    settings.SetPortName(simulator.LinkPath().c_str());
    port = settings.CreatePort(logger);
    protocol = std::make_unique<Inertial3DMGXXProtocol>(logger, *port, 1000);
    messages = std::make_unique<Messages>(*protocol, logger);
    protocol->Initialize();
  }
  // The message layer refers to the protocol, so it is destroyed before the engine is shut down.
  void TearDown() override {
    messages.reset();
    protocol->Shutdown();
  }

  // Declaration order matters: the simulator makes its link inside the directory, and the port,
  // protocol and message layer must be destroyed before the simulator and the logger they use.
  Testing::TempDir directory;
  InertialSimulator simulator{directory.File("inertial")};
  Testing::RecordingLogger logger;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  std::unique_ptr<Inertial3DMGXXProtocol> protocol;
  std::unique_ptr<Messages> messages;
};

TEST_F(InertialCommandSequence, DeltaItemsFirstMatchTheOrientationDecimation) {
  const Messages::CommandList commands = messages->Initialize("AHRS:10ms,deltaThetaVector");
  EXPECT_TRUE(simulator.Commands().empty()); // Initialize sends nothing
  messages->Run(commands);

  // The bytes 00 0A are 10, the decimation that the simulator reports at the end and the same
  // number as in "10ms". The other settings are expected back with the values the simulator holds.
  ByteArray write = Hex("01 00 0A");
  const ByteArray others = InertialSimulator::OtherConditioningSettings();
  write.insert(write.end(), others.begin(), others.end());
  // Two packets come ahead of the list. They are sent by Run but are not among the commands that
  // Initialize returned, so they are put in by hand.
  std::vector<std::string> expected = {
      Hex("75 65 0C 03 03 35 02 23 4E").ToString(),
      IMPacket(TDM_AHRS_SIGNAL_CONDITIONING_SETTINGS, write).AsArray().ToString()};
  for (const std::string &packet : Texts(commands))
    expected.push_back(packet);
  EXPECT_EQ(Texts(simulator.Commands()), expected);
  EXPECT_EQ(simulator.OrientationDecimation(), 10);
  EXPECT_TRUE(simulator.AHRSStreaming());
}

TEST_F(InertialCommandSequence, DefaultListSendsItsSixPackets) {
  const Messages::CommandList commands = messages->Initialize();
  messages->Run(commands);
  EXPECT_EQ(Texts(simulator.Commands()), Texts(commands));
  EXPECT_EQ(commands->size(), 6u);
  EXPECT_TRUE(simulator.AHRSStreaming());
  EXPECT_TRUE(simulator.GPSStreaming());
  messages->CmdSetIdle();
  EXPECT_FALSE(simulator.AHRSStreaming());
}

TEST_F(InertialCommandSequence, EmptyListsSendNothing) {
  // Both forms of an empty list are tried, a null pointer and a list without elements. The
  // out-of-range values must throw before anything is written, or their packets would show up
  // ahead of the marker.
  messages->Run({});
  messages->Run(boost::make_shared<Messages::CommandList::element_type>());
  EXPECT_THROW(messages->CmdGPSConfig(3), std::invalid_argument);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { messages->CmdAHRSConfig(0); }),
            "CmdAHRSConfig: number of milliseconds is out of range");
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { messages->CmdGPSConfig(3); }),
            "CmdGPSConfig: GPS reports per second (hz) invalid");
  EXPECT_THROW(messages->CmdAHRSConfig(1001), std::invalid_argument);
  // The one command the sensor gets is the marker sent after them.
  messages->CmdGPSStreamingOn();
  EXPECT_EQ(Texts(simulator.Commands()),
            std::vector<std::string>{Hex("75 65 0C 05 05 11 01 02 01 05 1C").ToString()});
}

// A list sent while the program stops ends before its next command, whichever way it is sent:
// the command on the line ends unanswered at the stop and no other follows.
TEST_F(InertialCommandSequence, AStopEndsTheListBeforeItsNextCommand) {
  TarvoFramework::StopWait stop;
  const TarvoFramework::StopWait::Keeper process = TarvoFramework::StopWait::MakeProcessStop(stop);
  // With no answers from the sensor, only the stop can end the waiting for an acknowledgement.
  simulator.SetSilent(true);
  const Messages::CommandList commands = messages->Initialize(Messages::DefaultSpecification);
  stop.Begin(TarvoFramework::StopWait::Until(std::chrono::seconds(10)));
  // Run returns quietly when the stop cuts it short, while RunAnswered reports the same thing as a
  // SetUpFailure.
  messages->Run(commands);
  EXPECT_TRUE(simulator.Commands().empty());
  EXPECT_EQ(ThrownText<Messages::SetUpFailure>([&] { messages->RunAnswered(commands); }),
            "had its set-up cut short by the stop");
  EXPECT_TRUE(simulator.Commands().empty());
  // A single command on the way out is still written, its acknowledgement not awaited.
  messages->CmdSetIdle();
  // CmdSetIdle returns without waiting for an answer, so the simulator may not have read the
  // packet yet and the test has to poll for it.
  ASSERT_TRUE(Testing::WaitUntil([&] { return simulator.Commands().size() == 1; }));
  EXPECT_EQ(simulator.Commands()[0], Hex("75 65 01 02 02 02 E1 C7"));
}

// The first six calls, with 250 and 4 as arguments, must reproduce the default list packet for
// packet. The later calls therefore start at index 6 of the commands received.
TEST_F(InertialCommandSequence, SingleCommands) {
  const Messages::CommandList defaults = Messages::MakeCommands(Messages::DefaultSpecification);
  messages->CmdSetIdle();
  messages->CmdLoadFactoryDefaultAHRS();
  messages->CmdAHRSConfig(250);
  messages->CmdLoadFactoryDefaultGPS();
  messages->CmdGPSConfig(4);
  messages->CmdAllStreamingOn();
  EXPECT_EQ(Texts(simulator.Commands()), Texts(defaults));
  EXPECT_TRUE(simulator.GPSStreaming());
  messages->CmdGPSStreamingOff();
  messages->CmdAHRSStreamingOff();
  EXPECT_FALSE(simulator.GPSStreaming());
  EXPECT_FALSE(simulator.AHRSStreaming());
  messages->CmdAHRSStreamingOn();
  messages->CmdAllStreamingOff();
  EXPECT_FALSE(simulator.AHRSStreaming());
  const std::vector<ByteArray> sent = simulator.Commands();
  // Index 6 is CmdGPSStreamingOff. It differs from the marker packet of EmptyListsSendNothing in
  // the 00 that replaces 01 and in the two closing bytes that follow from it.
  EXPECT_EQ(sent[6], Hex("75 65 0C 05 05 11 01 02 00 04 1B"));
  // Index 9 is CmdAllStreamingOff, one packet with two fields: 4 bytes of header, twice 5 bytes
  // and 2 closing bytes make 16, against 11 for a single stream.
  EXPECT_EQ(sent[9].size(), 16u);
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
