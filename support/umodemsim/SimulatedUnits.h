#pragma once
// Two units in simulated water, each with a driver on its own simulated modem: the near one
// under test (unit 1 unless told) and the far one, its peer (unit 2 unless told).

#include "ModemSimulator.h"

#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemPacket.h"
#include "UmodemLib/UmodemSettings.h"

#include "TarvoTesting/TempDir.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemLib {

// The bytes of the values, for golden tables.
inline TarvoFramework::ByteArray Bytes(const std::vector<int> &values) {
  TarvoFramework::ByteArray bytes;
  for (int value : values)
    bytes.push_back(static_cast<unsigned char>(value));
  return bytes;
}

class SimulatedUnits {
public:
  // The settings of both drivers, pointed at their modems; the exchange time-outs are short.
  explicit SimulatedUnits(TarvoFramework::Logger &logger, double travelSeconds = 0.1,
                          unsigned nearID = 1, unsigned farID = 2)
      : logger(logger), medium(travelSeconds) {
    farModem = std::make_unique<UmodemSim::ModemSimulator>(medium, tmp.File("far"), farID);
    nearModem = std::make_unique<UmodemSim::ModemSimulator>(medium, tmp.File("near"), nearID);
    for (UmodemSettings *settings : {&nearSettings, &farSettings}) {
      settings->SetAckTimeoutMS(1000); // generous: sanitizer builds run slowly
      settings->SetTimeoutMS(1500);
      settings->SetMaxTries(1);
    }
    PointAt(nearSettings, *nearModem);
    PointAt(farSettings, *farModem);
  }
  // The drivers close before the modems go.
  ~SimulatedUnits() {
    nearDriver.reset();
    farDriver.reset();
  }

  // Opens both drivers with the settings as they are now.
  void Open() {
    OpenFar();
    nearDriver = boost::make_shared<Umodem>(logger, nearSettings);
    nearDriver->Initialize();
  }
  // Only the far unit's: the near modem is left to a driver of the test's own.
  void OpenFar() {
    farDriver = boost::make_shared<Umodem>(logger, farSettings);
    farDriver->Initialize();
  }

  // The far unit's host hands over a full packet of whatever rate it is asked for.
  Umodem::Connection SupplyFarPackets() {
    const unsigned far = farModem->UnitID();
    return farDriver->SubscribePacketRequests([far](Umodem &, Umodem::PacketRequestData &request) {
      if (request.srcID != far)
        return;
      const unsigned length = Umodem::GetMaxLengthForRateID(request.rateID, true);
      TarvoFramework::ByteArray data;
      data.resize(static_cast<std::size_t>(length) * request.numFrames, 'q');
      request.packet = boost::make_shared<UmodemPacket>(
          request.cmdID, far, request.destID, request.ackFlag, request.rateID, data, length);
    });
  }

  static void PointAt(UmodemSettings &settings, const UmodemSim::ModemSimulator &modem) {
    TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
    port.SetPortName(modem.LinkPath().c_str());
    port.SetBaudRate(TarvoFramework::ISerialPort::BR_9600);
    settings.SetSerialPortSettings(port);
  }

  TarvoFramework::Logger &logger;
  Testing::TempDir tmp;
  UmodemSim::AcousticMedium medium;
  std::unique_ptr<UmodemSim::ModemSimulator> nearModem, farModem;
  UmodemSettings nearSettings, farSettings; // the drivers read them for their whole life
  boost::shared_ptr<Umodem> nearDriver, farDriver;
};

} // namespace UmodemLib
} // namespace Brinewright
