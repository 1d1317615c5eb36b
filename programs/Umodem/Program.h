#pragma once

#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemPacket.h"

#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"

#include <boost/shared_ptr.hpp>

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {
class ByteArray;
class Logger;
} // namespace TarvoFramework
namespace UmodemLib {
class UmodemSettings;
}
namespace UmodemProg {
class UxProgramSettings;
}
} // namespace Brinewright

// The Umodem program's entry: without a mode word it serves the micro-modem program object
// over CORBA; with one it is a bench tool that drives one or two modems directly.
class Program {
public:
  using Umodem = Brinewright::UmodemLib::Umodem;
  using UmodemPacket = Brinewright::UmodemLib::UmodemPacket;
  using Logger = Brinewright::TarvoFramework::Logger;
  using ByteArray = Brinewright::TarvoFramework::ByteArray;

  static const std::string configFile1; // the server's and bench instance 1's settings
  static const std::string configFile2; // bench instance 2's settings
  static const std::string configName1; // bench logger names
  static const std::string configName2;

  Program(int argc, char **argv);

  // Runs the mode the arguments choose; the process's exit status.
  int Run();
  // 0 after an orderly shutdown, 1 after a caught exception.
  int CORBAServer();

  // The bench modes: 0 on success, 1 after a caught exception. The cycle modes run until
  // an exception outside their tests ends them.
  int DoublePortCycle();
  int DoublePortCycle2();
  int DoublePortCycle3();
  int DoublePortCycle4();
  int DoublePortCycle5(bool openBoth);
  int GetParam(int instance, const std::string &name);
  int SetParam(int instance, const std::string &name, const std::string &value);
  int Squeak(unsigned count);

  // The settings of the two bench instances, index 0 from configFile1 and 1 from configFile2.
  class Settings {
  public:
    // Both instances, or only the one of the index.
    Settings(bool allInstances, unsigned instanceIndex);
    // The driver settings inside the loaded program settings of the index.
    const Brinewright::UmodemLib::UmodemSettings &Get(unsigned index) const;

    boost::shared_ptr<Brinewright::UmodemProg::UxProgramSettings> programSettings[2];
    // Copies of the driver settings, made when the files were loaded.
    boost::shared_ptr<Brinewright::UmodemLib::UmodemSettings> umodemSettings[2];

  private:
    void LoadInstance(unsigned index);
  };

  // Opens the modem and writes the bench's NVRAM parameters; the flags set "ASD" and "IRE".
  static void DoInitialize(Umodem &driver, bool asd, bool ire);
  // One logged ping with the traffic it caused; never fails its caller.
  static void DoPing(Umodem &driver, unsigned srcID, unsigned destID, Logger &logger);
  // Bytes read from "/dev/urandom".
  static boost::shared_ptr<ByteArray> GetRandomData(unsigned size);

  // Keeps every packet the driver receives while it lives.
  class PacketListener {
  public:
    explicit PacketListener(Umodem &driver);
    // Disconnects under the driver's event lock, so that no packet arrives into a dying queue.
    ~PacketListener();
    PacketListener(const PacketListener &) = delete;
    PacketListener &operator=(const PacketListener &) = delete;

    void Callback(Umodem &driver, double time, UmodemPacket &packet);

    Umodem &driver;
    Brinewright::TarvoFramework::WaitableThreadSafeQueue<boost::shared_ptr<UmodemPacket>> queue{0};
    Umodem::Connection connection;
  };

  // Offers the packet to the driver's cycles that ask this unit for exactly it.
  class PacketQueued {
  public:
    PacketQueued(Umodem &driver, boost::shared_ptr<UmodemPacket> packet);
    ~PacketQueued();
    PacketQueued(const PacketQueued &) = delete;
    PacketQueued &operator=(const PacketQueued &) = delete;

    void Callback(Umodem &driver, Umodem::PacketRequestData &request);

    Umodem &driver;
    boost::shared_ptr<UmodemPacket> packet;
    Umodem::Connection connection;
  };

  // Driver 1 sends random data that driver 2 must receive; result tells whether it did.
  class DownlinkTwoPortsTest {
  public:
    DownlinkTwoPortsTest(Logger &logger1, Logger &logger2, Umodem &driver1, Umodem &driver2,
                         unsigned srcID, unsigned destID, unsigned rateID, unsigned size,
                         unsigned pauseSeconds);
    bool result = false;
  };

  // Driver 1 asks for random data that driver 2 supplies; result tells whether a packet came.
  class UplinkTwoPortsTest {
  public:
    UplinkTwoPortsTest(Logger &logger, Umodem &driver1, Umodem &driver2, unsigned srcID,
                       unsigned destID, unsigned rateID, unsigned size, unsigned pauseSeconds,
                       bool pingFirst);
    bool result = false;
    boost::shared_ptr<UmodemPacket> packet; // what was offered
  };

  // The driver asks the remote modem for a packet that nobody here supplies.
  class UplinkTwoPortsTest2 {
  public:
    UplinkTwoPortsTest2(Logger &logger, Umodem &driver, unsigned srcID, unsigned destID,
                        unsigned rateID, unsigned frameLength, unsigned pauseSeconds,
                        bool pingFirst);
    bool result = false;
  };

  // "Caught <type>: <message>", how the program reports an exception it ends a mode with.
  static std::string CaughtText(const std::exception &e);
  // The same with a line end.
  static void PrintCaught(std::ostream &out, const std::exception &e);

private:
  int RunMode();

  std::vector<std::string> arguments; // the program name first
};
