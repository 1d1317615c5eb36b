#pragma once

#include "ChlorosenseControllerSettings.h"

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <string>
#include <sys/time.h>
#include <vector>

namespace Brinewright {
namespace Chlorosense {

typedef Tidings::SensorControllerBaseCommandID ChlorosenseCommandID;
typedef Tidings::SensorCommandBase<ChlorosenseCommandID> ChlorosenseCommandBase;
typedef boost::shared_ptr<ChlorosenseCommandBase> ChlorosenseCommandPtr;

// What the fluorometer's commands see of its controller.
class ChlorosenseControllerBase0
    : public Tidings::SensorControllerBase<ChlorosenseCommandBase, ChlorosenseCommandID> {
public:
  // Every line received from the instrument, on the listener thread.
  typedef boost::signals2::signal<void(ChlorosenseControllerBase0 &, const std::string &)>
      ReceivedDataSignal;

  // Writes the text to the instrument unchanged.
  virtual void Send(const std::string &text) = 0;
  // Connected while the caller keeps the result; released only between two deliveries.
  virtual TarvoFramework::SignalConnection
  SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) = 0;
  virtual double GetLatitude() const = 0;
  virtual double GetLongitude() const = 0;
  // The current system time.
  virtual timeval GetDateTime() = 0;
  virtual int CreateFile(const std::string &fileName) = 0;
  virtual std::string GetRawFileName() const = 0;
  virtual void SetRawFileName(const std::string &fileName) = 0;
  // 0, or -1 when the power verb failed.
  virtual int PowerOn() = 0;
  virtual int PowerOff() = 0;
  virtual void FireHeaderEvent() = 0;
  // One coefficient text each; the fourth call in a row starts the list anew.
  virtual void SetTemperatureParam(const std::string &text) = 0;
  virtual void SetFluoroSigParam(const std::string &text) = 0;
  virtual void SetFluoroRefParam(const std::string &text) = 0;
  virtual void SetSerial(const std::string &serial) = 0;
  virtual void SetVersion(const std::string &version) = 0;
  virtual double GetTemperature() const = 0;
  virtual double GetConcentration() const = 0;
  virtual void SetExportCount(long count) = 0;
  virtual void StopExporting() = 0;
  virtual int SetExportOutput(const std::string &fileName) = 0;
  virtual void SetSelectTime(int seconds) = 0;
  virtual void SetSelectDistance(double metres) = 0;
  virtual void SetSelectSamples(int count) = 0;
  // The triples are stored and saved to the calibration file.
  virtual void SetCalibTemperature(double t1, double t2, double t3) = 0;
  virtual void SetCalibFluoroRef(double r1, double r2, double r3) = 0;
  virtual void SetCalibFluoroSig(double s1, double s2, double s3) = 0;
  // Kept in memory until a triple is saved.
  virtual void SetCalibSerial(const std::string &serial) = 0;
  virtual bool IsCalibConfigReady() const = 0;
  // Serial and coefficient lists from the calibration settings.
  virtual void GetCalibConstants() = 0;
  virtual std::string GetSerial() const = 0;
  virtual std::vector<double> GetTemperatureParams() const = 0;
  virtual std::vector<double> GetSignalParams() const = 0;
  virtual std::vector<double> GetReferenceParams() const = 0;
  // 0 stopped, 1 running, 2 paused.
  virtual int GetSensorState() const = 0;
  virtual void SetSensorState(int state) = 0;

protected:
  ~ChlorosenseControllerBase0() = default;
};

// The controller's pause, which the loop test uses beside ChlorosenseControllerBase0.
class ChlorosenseControllerPause {
public:
  // Waits the seconds, or less when the controller shuts down meanwhile:
  // false then, and a command's long pause ends with it.
  virtual bool Pause(long seconds) = 0;

protected:
  ~ChlorosenseControllerPause() = default;
};

// The body every fluorometer command derives from.
typedef Tidings::SensorConcreteCommand<ChlorosenseControllerBase0, ChlorosenseCommandBase,
                                       ChlorosenseCommandID, Tidings::SensorControllerExceptions>
    ChlorosenseConcreteCommand;

} // namespace Chlorosense
} // namespace Brinewright
