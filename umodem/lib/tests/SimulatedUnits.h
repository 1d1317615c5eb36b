#pragma once
// Two units in simulated water, each with a driver on its own simulated modem: unit 1 near
// (the one under test), unit 2 far (its peer).

#include "ModemSimulator.h"

#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemSettings.h"

#include "TarvoTesting/TempDir.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace Brinewright {
namespace UmodemLib {

class SimulatedUnits {
public:
  // The settings of both drivers, pointed at their modems; the exchange time-outs are short.
  explicit SimulatedUnits(TarvoFramework::Logger &logger, double travelSeconds = 0.1)
      : logger(logger), medium(travelSeconds) {
    farModem = std::make_unique<UmodemSim::ModemSimulator>(medium, tmp.File("modem2"), 2);
    nearModem = std::make_unique<UmodemSim::ModemSimulator>(medium, tmp.File("modem1"), 1);
    for (UmodemSettings *settings : {&nearSettings, &farSettings}) {
      settings->SetAckTimeoutMS(300);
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
    farDriver = boost::make_shared<Umodem>(logger, farSettings);
    farDriver->Initialize();
    nearDriver = boost::make_shared<Umodem>(logger, nearSettings);
    nearDriver->Initialize();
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
