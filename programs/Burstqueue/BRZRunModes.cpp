/*
 * Runs the program as a server, as a one-shot modem check or as a bare session engine. The server
 * gives ServeSensorProgram a function that loads the settings file and one that builds the
 * program. The other two modes read no settings file: they share the fixed modem settings of
 * BenchModemSettings and log at debug level to standard output. Test turns a modem failure into
 * exit status 1, while the other two let exceptions pass to their caller.
 */
#include "BRZRunModes.h"

#include "BRZCommunicator.h"
#include "BRZProgram.h"
#include "BRZProgramSettings.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/ServeSensorProgram.h"

#include "DialhostLib/SBDModem.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

namespace Brinewright {
namespace Burstqueue {

using TarvoFramework::Logger;

namespace {

const char *const defaultDevice = "/dev/ttyUSB0";

// The list starts after the mode word, so argv[0] is the device and not the program's name.
// "Burstqueue test" alone arrives with a count of 0 and gets the default device.
std::string DeviceArgument(int argc, char **argv) {
  return argc > 0 ? argv[0] : defaultDevice;
}

// The reference returned points into the caller's settings, so it is valid only as long as they
// are.
const Tidings::SensorProgramSettings &LoadSettings(BRZProgramSettings &settings) {
  settings.Load("Burstqueue-config.xml", false);
  return settings.GetSensorProgramSettings();
}

} // namespace

DialhostLib::SBDModemSettings BenchModemSettings(const std::string &device) {
  using TarvoFramework::ISerialPort;
  DialhostLib::SBDModemSettings settings;
  // These times are in milliseconds: 30 s for an acknowledgement, 120 s for a long transaction and
  // 60 s for a short one.
  settings.SetAckTimeoutMS(30000);
  settings.SetLongTransactionTimeoutMS(120000);
  settings.SetShortTransactionTimeoutMS(60000);
  settings.SetMaxTries(3);
  // The changes are made to a copy, so they take effect only through SetSerialPortSettings below.
  // With a start bit, 8 data bits, no parity and 2 stop bits, a character takes 11 bits, which
  // gives about 1745 characters per second at 19200 baud.
  TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
  port.SetPortName(device.c_str());
  port.SetBaudRate(ISerialPort::BR_19200);
  port.SetCharacterSize(ISerialPort::CS_8);
  port.SetStopBits(ISerialPort::SB_2);
  port.SetParity(ISerialPort::PAR_NONE);
  port.SetFlowControl(ISerialPort::FC_NONE);
  port.SetDtr(true);
  port.SetRts(true);
  settings.SetSerialPortSettings(port);
  settings.SetSerialListenerSettings(
      TarvoFramework::SerialListenerSettings(4096, boost::posix_time::milliseconds(50)));
  return settings;
}

int CORBAServer::Run() {
  const auto make = [](TarvoFramework::ObjectBroker &broker, BRZProgramSettings &settings,
                       Logger &logger) {
    // BRZProgram holds a mutex and can be neither copied nor moved; returning it unnamed builds it
    // directly in the caller's place.
    return BRZProgram(broker, settings, logger, BRZProgram::queueFileName);
  };
  return Tidings::ServeSensorProgram<BRZProgram>(
      TarvoFramework::ServerUsage{"Burstqueue", "the short-burst-data message queue program",
                                  "Burstqueue-config.xml", "Burstqueue test|listen [DEVICE]"},
      argc, argv, LoadSettings, make);
}

Test::Test(int argc, char **argv) : device(DeviceArgument(argc, argv)) {}

int Test::Run() {
  TarvoFramework::StdOutLogger logger("Burstmodem-Test", 1, Logger::LT_DEBUG);
  DialhostLib::SBDModemSettings settings = BenchModemSettings(device);
  DialhostLib::SBDModem modem(logger, settings);
  try {
    modem.Intialize();
    modem.ConfigureInterface();
    std::cout << "=== Cycles left = " << 1 << " ===" << std::endl;
    modem.Ping();
    std::cout << "manufacturer = " << modem.GetManufacturer() << std::endl;
    std::cout << "model = " << modem.GetModel() << std::endl;
    std::cout << "serialNumber = " << modem.GetSerialNumber() << std::endl;
    std::cout << "simNumber = " << modem.GetSIMCardNumber() << std::endl;
    const DialhostLib::SBDModem::IndicatorEventReporting indicators =
        modem.GetIndicatorEventReporting();
    std::cout << "indicators={ " << indicators.ToString() << " }" << std::endl;
    // Writes back the value just read, which tries the setting command without changing what the
    // modem reports. The network registration below is handled in the same way.
    modem.SetIndicatorEventReporting(indicators);
    const DialhostLib::SBDModem::NetworkRegistration registration = modem.GetNetworkRegistration();
    std::cout << "netreg={ " << registration.ToString() << " }" << std::endl;
    modem.SetNetworkRegistration(registration.notification);
    // The result is not used; the call only shows that the modem answers it.
    modem.GetRevisions();
    const bool ring = modem.GetRingIndication();
    // Sets the opposite value and then the one read before, so that a real change is tried and the
    // modem ends as it was found.
    modem.SetRingIndication(!ring);
    modem.SetRingIndication(ring);
    const std::string mt = modem.ReadMTBuffer();
    std::ostringstream hex;
    // Taken as unsigned char, because a byte of 0x80 or more could be negative as a plain char:
    // 0xE9 would be -23.
    for (unsigned char byte : mt)
      hex << TarvoFramework::HexText(byte, 2);
    std::cout << "mtBuffer = " << mt.size() << " bytes: " << hex.str() << std::endl;
    modem.Shutdown();
    return 0;
  } catch (const std::exception &e) {
    std::cout << "Modem test failed: " << Tidings::RunTimeTypeName(typeid(e)) << " '" << e.what()
              << "'" << std::endl;
  }
  // Closing has a try of its own, since it may fail again on a modem that has just failed; the
  // exit status is 1 either way.
  try {
    modem.Shutdown();
  } catch (const std::exception &e) {
    std::cout << "Closing the modem failed: " << e.what() << std::endl;
  }
  return 1;
}

ListenToMessages::ListenToMessages(int argc, char **argv) : device(DeviceArgument(argc, argv)) {}

void ListenToMessages::Run() {
  TarvoFramework::StdOutLogger logger("BRZ-Listen", 1, Logger::LT_DEBUG);
  BRZCommunicatorSettings settings;
  settings.SetSBDModemSettings(BenchModemSettings(device));
  settings.SetMinOffTimeMS(3000);
  settings.SetMaxOnTimeMS(0);
  settings.SetDutyCycleModem(false);
  // In minutes, the times below are 8 for the network to become available, 5 between mailbox
  // checks, 8 after a network failure and 15 after a communication failure.
  settings.SetNetworkAvailableTimeoutMS(480000);
  settings.SetMailboxCheckIntervalMS(300000);
  settings.SetModemPowerOnDelayMS(25000);
  settings.SetNetworkFailDelayMS(480000);
  settings.SetCommFailureDelayMS(900000);
  settings.SetUseRingIndicator(true);
  // The power commands only print a text, so this mode switches no modem on or off.
  settings.SetPowerOnVerb("echo \"Power ON\"");
  settings.SetPowerOffVerb("echo \"Power OFF\"");
  settings.SetNetworkTimeoutSeconds(120000);
  settings.SetWaitForNetworkRegistration(true);
  BRZCommunicator engine(settings, logger);
  // The engine's own log lines show what happens; no MO data is offered.
  const auto received = engine.SubscribeReceivedData(
      [](BRZCommunicator &, const TarvoFramework::ByteArray &, unsigned) {});
  // Both connections are held in named variables so that they last as long as the loop below.
  // Declared after the engine, they are destroyed before it.
  const auto statistics =
      engine.SubscribeStatistics([](BRZCommunicator &, const BRZCommunicator::Statistics &) {});
  engine.Initialize();
  // Until the process is killed: this mode has no server, so no stop of its own begins.
  while (TarvoFramework::StopWait::Process().SleepFor(std::chrono::seconds(60))) {
  }
}

} // namespace Burstqueue
} // namespace Brinewright
