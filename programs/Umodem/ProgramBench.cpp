// The bench harness of Program, which every bench mode uses: the settings files and names of
// the two bench instances, their modems, the helpers and the transfer tests that the modes
// string together, and how a mode reports the exception that ends it.
#include "ProgramBench.h"
#include "Program.h"

#include "UxCycler.h"
#include "UxProgramSettings.h"

#include "UmodemLib/UmodemSettings.h"

#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

using namespace Brinewright;
using TarvoFramework::Logger;
using UmodemLib::UmodemSettings;
using UmodemProg::DoSleep;

const std::string Program::configFile1 = "Umodem-config.xml";
const std::string Program::configFile2 = "Umodem-config2.xml";
const std::string Program::configName1 = "umodem1";
const std::string Program::configName2 = "umodem2";

namespace {

// How long a downlink waits for its packet at the far end.
const unsigned DownlinkWaitMs = 60000;

// A null pointer counts as different data, and the test must come first because the comparison
// dereferences it.
bool SameData(const boost::shared_ptr<TarvoFramework::ByteArray> &received,
              const TarvoFramework::ByteArray &sent) {
  return received && *received == sent;
}

} // namespace

namespace BenchTools {

// One lock is held across the whole list, so that the lines of a banner stay together when several
// threads log.
void LogLines(Logger &logger, Logger::LogType level, std::initializer_list<std::string> lines) {
  Logger::Locked locked(logger);
  for (const std::string &line : lines)
    locked->Write(level, line.c_str());
}

// The product is unsigned: 2 becomes 2000 ms, but with 32-bit unsigned values more than 4294967
// seconds would wrap to a short pause.
void PauseSeconds(unsigned seconds) {
  DoSleep(seconds * 1000u);
}

// The driver is built from the logger member, so the class must declare logger before driver
// whatever order this list has.
BenchModem::BenchModem(const std::string &processName, const UmodemSettings &settings)
    : logger(processName.c_str(), 1, Logger::LT_DEBUG), driver(logger, settings) {}

} // namespace BenchTools

using namespace BenchTools;

// typeid on a reference to a polymorphic class yields the dynamic type, so a std::runtime_error
// caught as std::exception is reported under its own type.
std::string Program::CaughtText(const std::exception &e) {
  return std::string("Caught ") + TarvoFramework::RunTimeTypeName(typeid(e)) + ": " + e.what();
}

void Program::PrintCaught(std::ostream &out, const std::exception &e) {
  out << CaughtText(e) << std::endl;
}

// The index counts from 0 and is ignored when both instances are wanted. With a single instance
// the other slot stays null, which Get checks for.
Program::Settings::Settings(bool allInstances, unsigned instanceIndex) {
  if (allInstances) {
    LoadInstance(0);
    LoadInstance(1);
    return;
  }
  if (instanceIndex > 1)
    throw std::invalid_argument("Program::Settings::Settings: instance number is out of range");
  LoadInstance(instanceIndex);
}

// The slots are filled after Load has succeeded. The driver settings are copied, so a later change
// to programSettings does not show in umodemSettings.
void Program::Settings::LoadInstance(unsigned index) {
  auto settings = boost::make_shared<UmodemProg::UxProgramSettings>();
  settings->Load(index == 0 ? configFile1 : configFile2, false);
  programSettings[index] = settings;
  umodemSettings[index] =
      boost::make_shared<UmodemSettings>(settings->GetControllerSettings().GetUmodemSettings());
}

// Returns a reference into the object that programSettings holds, not the copy in umodemSettings,
// so it must not be used after that object is gone.
const UmodemSettings &Program::Settings::Get(unsigned index) const {
  if (index > 1)
    throw std::invalid_argument("Program::Settings::Get: index is out of range");
  if (!programSettings[index])
    throw std::invalid_argument("Program::Settings::Get: index is not instantiated");
  return programSettings[index]->GetControllerSettings().GetUmodemSettings();
}

// The driver is initialized before the parameters go out in list order. If one write throws, the
// earlier ones have been made and the rest are skipped.
void Program::DoInitialize(Umodem &driver, bool asd, bool ire) {
  driver.Initialize();
  const std::pair<const char *, const char *> parameters[] = {{"ASD", asd ? "1" : "0"},
                                                              {"DOP", "1"},
                                                              {"DQF", "1"},
                                                              {"IRE", ire ? "1" : "0"},
                                                              {"MFD", "1"},
                                                              {"NRV", "0"},
                                                              {"RXP", "1"},
                                                              {"SHF", "1"},
                                                              {"SNR", "1"}};
  for (const auto &parameter : parameters)
    driver.ConfigureNVRAMParameter(parameter.first, parameter.second);
}

void Program::DoPing(Umodem &driver, unsigned srcID, unsigned destID, Logger &logger) {
  LogLines(
      logger, Logger::LT_INFO,
      {"**", "** Pinging from " + std::to_string(srcID) + " to " + std::to_string(destID), "**"});
  try {
    // The counters are read on both sides of the ping and subtracted, so the log shows the traffic
    // in between and not the running totals. A ping that throws skips the second reading, and the
    // exception text goes to standard output instead of the logger.
    const Umodem::Odometers before = driver.GetOdometers(false);
    const double travelTime = driver.Ping(srcID, destID);
    const Umodem::Odometers after = driver.GetOdometers(false);
    std::ostringstream travel;
    travel << "** Travel time = " << travelTime << " sec";
    LogLines(logger, Logger::LT_INFO,
             {"**", "** Odometers = " + (after - before).ToString(false), travel.str(), "**"});
  } catch (const std::exception &e) {
    PrintCaught(std::cout, e);
  }
}

boost::shared_ptr<TarvoFramework::ByteArray> Program::GetRandomData(unsigned size) {
  auto data = boost::make_shared<TarvoFramework::ByteArray>();
  data->resize(size);
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    throw std::runtime_error("Unable to open /dev/urandom");
  // A single read must deliver the full size; a short count is treated as a failure, like -1. The
  // descriptor is closed before the result is checked, so the throwing path does not leak it.
  const ssize_t got = ::read(fd, data->data(), size);
  ::close(fd);
  if (got != static_cast<ssize_t>(size))
    throw std::runtime_error("Unable to read from /dev/urandom");
  return data;
}

// Subscribing in the body means the queue already exists when the first callback arrives. The
// callback holds this pointer, which is why the class cannot be copied.
Program::PacketListener::PacketListener(Umodem &driver) : driver(driver) {
  connection = driver.SubscribePackets(
      [this](Umodem &d, double time, UmodemPacket &packet) { Callback(d, time, packet); });
}

Program::PacketListener::~PacketListener() {
  boost::unique_lock<TarvoFramework::ILockableConcept> lock(driver.GetEventLock());
  connection.reset();
}

// Queues a copy, because the reader takes the packet after this callback has returned and cannot
// rely on the reference.
void Program::PacketListener::Callback(Umodem & /*driver*/, double /*time*/, UmodemPacket &packet) {
  queue.WriteExpand(boost::make_shared<UmodemPacket>(packet));
}

// The parameter is empty once it has been moved from; the callback reads the member of the same
// name.
Program::PacketQueued::PacketQueued(Umodem &driver, boost::shared_ptr<UmodemPacket> packet)
    : driver(driver), packet(std::move(packet)) {
  connection = driver.SubscribePacketRequests(
      [this](Umodem &d, Umodem::PacketRequestData &request) { Callback(d, request); });
}

Program::PacketQueued::~PacketQueued() {
  connection.reset();
}

void Program::PacketQueued::Callback(Umodem & /*driver*/, Umodem::PacketRequestData &request) {
  // A request that already has a packet is left alone, so an earlier supplier wins. All four
  // fields must agree: a packet for rate 3 is not offered to a request for rate 4. The packet is
  // kept, so a repeated request gets it again.
  if (!packet || request.packet || request.cmdID != packet->cmdID ||
      request.srcID != packet->srcID || request.destID != packet->destID ||
      request.rateID != packet->rateID)
    return;
  request.packet = packet;
}

Program::DownlinkTwoPortsTest::DownlinkTwoPortsTest(Logger &logger1, Logger &logger2,
                                                    Umodem &driver1, Umodem &driver2,
                                                    unsigned srcID, unsigned destID,
                                                    unsigned rateID, unsigned size,
                                                    unsigned pauseSeconds) {
  LogLines(logger1, Logger::LT_INFO,
           {"**", "** Downlinking " + std::to_string(size) + " random bytes", "**"});
  {
    // Listening starts before the send, so that a quick arrival is not missed, and ends with this
    // block, before the pause.
    PacketListener listener(driver2);
    const auto data = GetRandomData(size);
    driver1.SendPacket(1, srcID, destID, rateID, true, *data, 0);
    // The whole wait is bounded, however many foreign packets arrive.
    const TarvoFramework::TimeCounter waited(0, true);
    boost::shared_ptr<UmodemPacket> packet;
    // Each read gets what is left of the limit: a foreign packet after 45 seconds leaves about 15
    // for the next. A mismatch in parameters or data is logged and the wait goes on; when time
    // runs out, result stays false.
    while (listener.queue.ReadTest(packet, waited.Remaining(DownlinkWaitMs))) {
      if (packet->cmdID != 1 || packet->srcID != srcID || packet->destID != destID ||
          packet->rateID != rateID || !packet->ackFlag) {
        LogLines(logger2, Logger::LT_WARNING,
                 {"Packet was received, but the packet parameters were not matching"});
      } else if (SameData(packet->GetData(), *data)) {
        LogLines(logger1, Logger::LT_INFO, {"Packet received matched data sent"});
        result = true;
        break;
      } else {
        LogLines(logger1, Logger::LT_WARNING,
                 {"Packet was received, but the data was not matching"});
      }
    }
  }
  PauseSeconds(pauseSeconds);
}

Program::UplinkTwoPortsTest::UplinkTwoPortsTest(Logger &logger, Umodem &driver1, Umodem &driver2,
                                                unsigned srcID, unsigned destID, unsigned rateID,
                                                unsigned size, unsigned pauseSeconds,
                                                bool pingFirst) {
  if (pingFirst) {
    DoPing(driver1, srcID, destID, logger);
    PauseSeconds(1);
  }
  LogLines(logger, Logger::LT_INFO,
           {"**", "** Uplinking " + std::to_string(size) + " random bytes", "**"});
  const auto data = GetRandomData(size);
  // The remote end sends it to this one.
  packet = boost::make_shared<UmodemPacket>(1, destID, srcID, true, rateID, *data,
                                            Umodem::GetMaxLengthForRateID(rateID, true));
  {
    // The offer must be in place before driver 1 asks, and it is withdrawn when the block ends.
    // The request repeats the packet's command, IDs and rate, since the callback ignores anything
    // else. With srcID 1 and destID 2, the packet travels from 2 to 1.
    PacketQueued queued(driver2, packet);
    const auto received = driver1.RequestPacket(1, destID, srcID, rateID);
    // No packet leaves result false and also skips the closing pause.
    if (!received)
      return;
    if (SameData(received->GetData(), *data))
      LogLines(logger, Logger::LT_INFO, {"Packet received matched data set"});
    else
      LogLines(logger, Logger::LT_ERROR, {"Packet was received, but the data was not matching"});
    // Set even when the data differed; that case shows only in the error line of the log.
    result = true;
  }
  PauseSeconds(pauseSeconds);
}

Program::UplinkTwoPortsTest2::UplinkTwoPortsTest2(Logger &logger, Umodem &driver, unsigned srcID,
                                                  unsigned destID, unsigned rateID,
                                                  unsigned frameLength, unsigned pauseSeconds,
                                                  bool pingFirst) {
  if (pingFirst) {
    DoPing(driver, srcID, destID, logger);
    PauseSeconds(1);
  }
  // This figure serves the log line alone and is not passed to the request. A frameLength of 32 at
  // a rate that allows 8 frames would print 256.
  const unsigned bytes = frameLength * Umodem::GetMaxFramesForRateID(rateID, true);
  LogLines(logger, Logger::LT_INFO,
           {"**", "** Uplinking for " + std::to_string(bytes) + " bytes", "**"});
  const Umodem::Odometers before = driver.GetOdometers(false);
  const auto received = driver.RequestPacket(1, destID, srcID, rateID);
  const Umodem::Odometers after = driver.GetOdometers(false);
  // Logged before the null check, so a request that brought no packet still shows the traffic it
  // caused. An exception from the request skips this and reaches the caller.
  LogLines(logger, Logger::LT_INFO, {"**", "** Odometers = " + (after - before).ToString(false)});
  if (!received)
    return;
  // Any packet counts as success, because there is no sent data here to compare it with.
  result = true;
  PauseSeconds(pauseSeconds);
}
